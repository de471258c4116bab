// Exported native entry points. Each one is a thin wrapper around the
// operation that implements it; no exception leaves this file.
#include <cstring>

#include "api/record_defs.h"
#include "qen/qen.h"

extern "C" {

// The operations behind these arrive with the runtime; until then every entry
// point reports that no data set can be opened.
int32_t GetPostcode(PcLocRec*, int32_t) { return QEN_ERR_OPEN; }
int32_t GetAddress(PcAddrRec*, int32_t) { return QEN_ERR_OPEN; }
int32_t InitiateSearch(PcSearchRec*, int32_t) { return QEN_ERR_OPEN; }
int32_t GetMatch(PcLocRec*, int32_t) { return QEN_ERR_OPEN; }
int32_t LookupUdprn(PcLocRec*, PcAddrRec*, const char*) { return QEN_ERR_OPEN; }
int32_t WhatIs(const char*) { return 0; }
int32_t GetAliasLocality(char*, int32_t) { return QEN_ERR_OPEN; }
int32_t GetAliasData(char*, int32_t, int32_t) { return QEN_ERR_OPEN; }
int32_t LookupGrid1m(Grid1mRec*) { return QEN_ERR_OPEN; }
int32_t Startup(void) { return QEN_ERR_OPEN; }
int32_t Start(char* recordDefs, uint32_t) {
  if (recordDefs) std::memcpy(recordDefs, qen::RecordDefs(), QEN_RECORDDEFS_LENGTH + 1);
  return Startup();
}
int32_t CloseDown(void) { return QEN_OK; }
void SetDataPath(const char*) {}

}  // extern "C"
