#include "engine/engine.h"

#include <array>
#include <string>

#include "auxdata/alias.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "decode/get_address.h"
#include "decode/get_postcode.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/preamble.h"
#include "search/match.h"
#include "search/search_setup.h"
#include "search/udprn_lookup.h"

namespace qen {

Engine::Engine() = default;

Engine::~Engine() { closeDatasets(); }

bool Engine::setFolder(std::string_view path) { return setDataFolder(tm_, path); }

std::int32_t Engine::open() {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  return entryPointInit(tm_, recNo, false, dst);
}

void Engine::closeDatasets() noexcept { qen::closeDatasets(tm_); }

std::int32_t Engine::getPostcode(PcLocRec* r, std::int32_t recNo) { return doGetPostcode(tm_, r, recNo); }

// Address recNo (from 1) of the current postcode occurrence into ar, as far
// as its length prefix asks. 0 on success (while a search reads its results:
// the search's verdict), -3 no current postcode or record number out of
// range, -5 the sector's extra-address block could not be read, or the
// preamble's error.
std::int32_t Engine::getAddress(PcAddrRec* ar, std::int32_t recNo) {
  dsThread* dst = nullptr;
  const std::int32_t init = entryPointInit(tm_, recNo, true, dst);
  if (init < 0) return init;
  if (dst == nullptr) return QEN_ERR_OPEN;
  forgetCurrentAddress(*dst);
  deleteAliasData(*dst);
  if (ar == nullptr) return QEN_ERR_INVALID_RECORD;
  const std::int32_t result = readAddressWithVerdict(ar, recNo, *dst);
  if (result >= 0) dst->addressRecordNo = recNo;
  return result;
}

std::int32_t Engine::initiateSearch(PcSearchRec* s, std::int32_t searchType) {
  return doInitiateSearch(tm_, s, searchType);
}

std::int32_t Engine::getMatch(PcLocRec* r, std::int32_t skipSector) { return doGetMatch(tm_, r, skipSector); }

std::int32_t Engine::lookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr) {
  return doLookupUdprn(tm_, r, ar, udprnStr);
}

std::int32_t Engine::whatIs(const char* s) { return doWhatIs(tm_, s); }

std::int32_t Engine::getAliasLocality(char* dest, std::int32_t recNo) {
  return doGetAliasLocality(tm_, dest, recNo);
}

std::int32_t Engine::getAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item) {
  return doGetAliasData(tm_, aliasData, aliasType, item);
}

std::int32_t Engine::lookupGrid1m(Grid1mRec* gRec) { return doLookupGrid1m(tm_, gRec); }

std::int32_t Engine::needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept {
  return qen::needDataUpdate(folder(), newVersion, rollBack, &tm_);
}

std::int32_t Engine::applyDataUpdate(UpdateReport* report) noexcept {
  // The installation closes this instance's data sets: it works on a copy of
  // the folder.
  const std::array<char, kQenDirChars> dataFolder = tm_.QENDir;
  return qen::applyDataUpdate(dataFolder.data(), report, &tm_);
}

std::int32_t Engine::getChange(char* oldPostcode, char* newPostcode) {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  if (entryPointInit(tm_, recNo, false, dst) < 0 || !dst || !dst->ds) return -4;
  return GetChangedPostcode(dst->changes, oldPostcode, newPostcode, dst->ds->dataPath.data());
}

}  // namespace qen
