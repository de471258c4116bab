// Exported native entry points. Each one is a thin wrapper around the
// operation that implements it; no exception leaves this file: a failed
// allocation answers -4, anything else unexpected -5.
#include <cstring>
#include <new>

#include "api/record_defs.h"
#include "auxdata/alias.h"
#include "auxdata/grid1m.h"
#include "decode/get_address.h"
#include "decode/get_postcode.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/preamble.h"
#include "runtime/update_install.h"
#include "search/match.h"
#include "search/search_setup.h"
#include "search/udprn_lookup.h"

namespace qen {
namespace {

// An exception that reached the edge of this noexcept function would end the process, so both
// catches turn it into a return code first. The operation has to return a value that converts to
// int32_t, which is why the lambda in SetDataPath ends with a plain 0.
template <class Operation>
std::int32_t guarded(Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return QEN_ERR_OPEN;
  } catch (...) {
    return QEN_ERR_READ;
  }
}

// Only the return code of the set-up is of interest here; record number 0 and the thread pointer
// are throwaway variables for entryPointInit to work on.
std::int32_t doStartup() {
  progress = 0;
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  return entryPointInit(recNo, true, dst);
}

// Closing is not an error when there is nothing to close: if getThreadMemory fails or yields null,
// the step is skipped and the answer is still QEN_OK.
std::int32_t doCloseDown() {
  threadMemory* tm = nullptr;
  if (getThreadMemory(tm) == 0 && tm) closeDatasets(*tm);
  return QEN_OK;
}

}  // namespace
}  // namespace qen

extern "C" {

int32_t GetPostcode(PcLocRec* r, int32_t recNo) {
  return qen::guarded([=] { return qen::doGetPostcode(r, recNo); });
}

int32_t GetAddress(PcAddrRec* ar, int32_t recNo) {
  return qen::guarded([=] { return qen::doGetAddress(ar, recNo); });
}

int32_t InitiateSearch(PcSearchRec* s, int32_t searchType) {
  return qen::guarded([s, searchType] { return qen::doInitiateSearch(s, searchType); });
}

int32_t GetMatch(PcLocRec* r, int32_t skipSector) {
  return qen::guarded([r, skipSector] { return qen::doGetMatch(r, skipSector); });
}

int32_t LookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr) {
  return qen::guarded([=] { return qen::doLookupUdprn(r, ar, udprnStr); });
}

int32_t WhatIs(const char* s) {
  return qen::guarded([s] { return qen::doWhatIs(s); });
}

int32_t GetAliasLocality(char* dest, int32_t RecNo) {
  return qen::guarded([=] { return qen::doGetAliasLocality(dest, RecNo); });
}

int32_t GetAliasData(char* aliasData, int32_t aliasType, int32_t item) {
  return qen::guarded([=] { return qen::doGetAliasData(aliasData, aliasType, item); });
}

int32_t LookupGrid1m(Grid1mRec* gRec) {
  return qen::guarded([=] { return qen::doLookupGrid1m(gRec); });
}

int32_t Startup(void) {
  return qen::guarded([] { return qen::doStartup(); });
}

int32_t Start(char* recordDefs, uint32_t flags) {
  (void)flags;
  return qen::guarded([recordDefs] {
    qen::progress = 0;
    // The copy has a fixed length, so the caller's buffer must hold QEN_RECORDDEFS_LENGTH + 1
    // characters, and the constant must follow each change to the field tables. It runs before the
    // set-up, so the caller has the definitions even when the set-up fails.
    if (recordDefs) std::memcpy(recordDefs, qen::RecordDefs(), QEN_RECORDDEFS_LENGTH + 1);
    return qen::doStartup();
  });
}

int32_t CloseDown(void) {
  return qen::guarded([] { return qen::doCloseDown(); });
}

void SetDataPath(const char* path) {
  if (!path) return;
  // The guard's result is dropped because the function returns nothing, so a caller is not told of
  // a failure.
  qen::guarded([path] {
    // Never scan past what the folder could hold: a longer path is refused.
    qen::setDataFolder(std::string_view(path, strnlen(path, qen::kQenDirChars)));
    return 0;
  });
}

int32_t NeedDataUpdate(int32_t newVersion, int32_t rollBack) {
  // updateDataFolder is called inside the lambda, so an exception thrown while finding the folder
  // also becomes a return code.
  return qen::guarded(
      [=] { return qen::needDataUpdate(qen::updateDataFolder(), newVersion, rollBack); });
}

int32_t ApplyDataUpdate(void) {
  return qen::guarded([] { return qen::applyDataUpdate(qen::updateDataFolder()); });
}

}  // extern "C"
