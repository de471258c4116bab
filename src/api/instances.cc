// Exported instance interface (qen/engine.h): each qen_engine is one Engine.
// No exception leaves this file.
#include <memory>
#include <new>

#include "api/guarded.h"
#include "engine/engine.h"
#include "qen/engine.h"
#include "text/result_code.h"

// The handle holds its Engine by value, so each handle has its own engine and deleting the handle
// destroys it.
struct qen_engine {
  qen::Engine engine;
};

namespace {

// A missing instance is answered like a data set that cannot be opened.
template <class Operation>
int32_t onEngine(qen_engine* e, Operation&& operation) noexcept {
  if (!e) return QEN_ERR_OPEN;
  // Capturing by reference is enough because guarded runs the lambda before it returns.
  return qen::guarded([&] { return operation(e->engine); });
}

}  // namespace

extern "C" {

qen_engine* qen_open(const char* dataFolder, int32_t* status) {
  // This starting value is the answer for a null dataFolder, where nothing is tried.
  int32_t rc = QEN_ERR_OPEN;
  qen_engine* result = nullptr;
  if (dataFolder) {
    rc = qen::guarded([&]() -> std::int32_t {
      // The unique_ptr owns the new instance until opening has succeeded, so a failed or throwing
      // open frees it on the way out.
      auto e = std::make_unique<qen_engine>();
      if (const qen::Status opened = e->engine.openFolder(dataFolder); !opened)
        return qen::publicCode(opened);
      // Ownership passes to the caller from here, who gives the instance back through qen_close.
      result = e.release();
      return QEN_OK;
    });
  }
  // status is optional. When given, it is written on success as well as on failure, so the caller
  // can learn why the result is null.
  if (status) *status = rc;
  return rc == QEN_OK ? result : nullptr;
}

// A null engine is accepted, since deleting null does nothing.
void qen_close(qen_engine* engine) { delete engine; }

int32_t qen_get_postcode(qen_engine* e, PcLocRec* r, int32_t recNo) {
  return onEngine(e, [=](qen::Engine& en) { return en.getPostcode(r, recNo); });
}

int32_t qen_get_address(qen_engine* e, PcAddrRec* ar, int32_t recNo) {
  return onEngine(e, [=](qen::Engine& en) { return en.getAddress(ar, recNo); });
}

int32_t qen_initiate_search(qen_engine* e, PcSearchRec* s, int32_t searchType) {
  return onEngine(e, [=](qen::Engine& en) { return en.initiateSearch(s, searchType); });
}

int32_t qen_get_match(qen_engine* e, PcLocRec* r, int32_t skipSector) {
  return onEngine(e, [=](qen::Engine& en) { return en.getMatch(r, skipSector); });
}

int32_t qen_lookup_udprn(qen_engine* e, PcLocRec* r, PcAddrRec* ar, const char* udprnStr) {
  return onEngine(e, [=](qen::Engine& en) { return en.lookupUdprn(r, ar, udprnStr); });
}

int32_t qen_what_is(qen_engine* e, const char* s) {
  return onEngine(e, [=](qen::Engine& en) { return en.whatIs(s); });
}

int32_t qen_get_alias_locality(qen_engine* e, char* dest, int32_t RecNo) {
  return onEngine(e, [=](qen::Engine& en) { return en.getAliasLocality(dest, RecNo); });
}

int32_t qen_get_alias_data(qen_engine* e, char* aliasData, int32_t aliasType, int32_t item) {
  return onEngine(e, [=](qen::Engine& en) { return en.getAliasData(aliasData, aliasType, item); });
}

int32_t qen_lookup_grid1m(qen_engine* e, Grid1mRec* gRec) {
  return onEngine(e, [=](qen::Engine& en) { return en.lookupGrid1m(gRec); });
}

int32_t qen_get_change(qen_engine* e, const char* oldPostcode, char* newPostcode) {
  // The texts are checked before the instance, so a null text with a null instance answers
  // QEN_ERR_INVALID_POSTCODE, not QEN_ERR_OPEN.
  if (!oldPostcode || !newPostcode) return QEN_ERR_INVALID_POSTCODE;
  // changeCode turns the lookup's outcome into a number inside the barrier, so a throw from either
  // call is still caught.
  return onEngine(
      e, [=](qen::Engine& en) { return qen::changeCode(en.lookupChange(oldPostcode, newPostcode)); });
}

int32_t qen_need_data_update(qen_engine* e, int32_t newVersion, int32_t rollBack) {
  // Answered here because onEngine would give QEN_ERR_OPEN for a missing instance, while this call
  // answers 0.
  if (!e) return 0;
  return onEngine(e, [=](qen::Engine& en) { return en.needDataUpdate(newVersion, rollBack); });
}

int32_t qen_apply_data_update(qen_engine* e) {
  // A missing instance counts as a failed write here, unlike the QEN_ERR_OPEN that onEngine would
  // give.
  if (!e) return qen::publicCode(qen::Result::writeFailed);
  return onEngine(e, [](qen::Engine& en) { return en.applyDataUpdate(); });
}

}  // extern "C"
