// Exported native entry points, on the process-wide default instance. Each
// one is a thin wrapper around the operation that implements it; no
// exception leaves this file.
#include <cstring>

#include "api/guarded.h"
#include "api/record_defs.h"
#include "engine/default_engine.h"
#include "qen/qen.h"

namespace qen {
namespace {

// Startup and Start both open the default instance through here. The Status is passed back as it
// is, because guarded turns it into the public number.
Status doStartup() { return defaultEngine().open(); }

}  // namespace
}  // namespace qen

extern "C" {

// The lambda copies the pointer, not the record, so the engine works on the caller's own memory.
// The wrappers below pass their records in the same way.
int32_t GetPostcode(PcLocRec* r, int32_t recNo) {
  return qen::guarded([=] { return qen::defaultEngine().getPostcode(r, recNo); });
}

int32_t GetAddress(PcAddrRec* ar, int32_t recNo) {
  return qen::guarded([=] { return qen::defaultEngine().getAddress(ar, recNo); });
}

int32_t InitiateSearch(PcSearchRec* s, int32_t searchType) {
  return qen::guarded([=] { return qen::defaultEngine().initiateSearch(s, searchType); });
}

int32_t GetMatch(PcLocRec* r, int32_t skipSector) {
  return qen::guarded([=] { return qen::defaultEngine().getMatch(r, skipSector); });
}

int32_t LookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr) {
  return qen::guarded([=] { return qen::defaultEngine().lookupUdprn(r, ar, udprnStr); });
}

int32_t WhatIs(const char* s) {
  return qen::guarded([=] { return qen::defaultEngine().whatIs(s); });
}

int32_t GetAliasLocality(char* dest, int32_t RecNo) {
  return qen::guarded([=] { return qen::defaultEngine().getAliasLocality(dest, RecNo); });
}

int32_t GetAliasData(char* aliasData, int32_t aliasType, int32_t item) {
  return qen::guarded([=] { return qen::defaultEngine().getAliasData(aliasData, aliasType, item); });
}

int32_t LookupGrid1m(Grid1mRec* gRec) {
  return qen::guarded([=] { return qen::defaultEngine().lookupGrid1m(gRec); });
}

int32_t Startup(void) {
  return qen::guarded([] { return qen::doStartup(); });
}

int32_t Start(char* recordDefs, uint32_t flags) {
  (void)flags;
  return qen::guarded([recordDefs] {
    // A null recordDefs skips the copy. Otherwise the buffer must hold QEN_RECORDDEFS_LENGTH + 1
    // characters, the last for the terminating zero. The copy comes before the open, so the caller
    // has the text even when opening fails.
    if (recordDefs) std::memcpy(recordDefs, qen::RecordDefs(), QEN_RECORDDEFS_LENGTH + 1);
    return qen::doStartup();
  });
}

// Answers QEN_OK unless closing throws, in which case guarded supplies the error number.
int32_t CloseDown(void) {
  return qen::guarded([] {
    qen::defaultEngine().closeDatasets();
    return QEN_OK;
  });
}

// Nothing is returned, so the number from guarded is dropped and the caller gets no sign of a
// failure here. A null path leaves the folder as it was.
void SetDataPath(const char* path) {
  if (!path) return;
  qen::guarded([path] {
    // Never scan past what the folder could hold: a longer path is refused.
    qen::defaultEngine().setFolder(std::string_view(path, strnlen(path, qen::kQenDirChars)));
    // guarded needs a value to convert, so the lambda returns a plain 0.
    return 0;
  });
}

int32_t NeedDataUpdate(int32_t newVersion, int32_t rollBack) {
  return qen::guarded([=] { return qen::defaultEngine().needDataUpdate(newVersion, rollBack); });
}

int32_t ApplyDataUpdate(void) {
  return qen::guarded([] { return qen::defaultEngine().applyDataUpdate(); });
}

}  // extern "C"
