// An opened data set with the state of the side files: the decoder's record
// (decode/decode_state.h) with the UDPRN index, the one-metre grid file, the
// alias lists of the current address and the postcode changes file.
#ifndef QEN_AUXDATA_AUXDATA_STATE_H_
#define QEN_AUXDATA_AUXDATA_STATE_H_

#include <memory>

#include "auxdata/alias.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "auxdata/udprn.h"
#include "decode/decode_state.h"

namespace qen {

struct AuxdataState : dsThread {
  // auxdata/udprn: opened with the data set (openUdprnFile) when it has a
  // UDPRN index; none otherwise.
  std::unique_ptr<udprnFileData> udprn;
  // auxdata/grid1m: opened with the data set (openGrid1mFile) when it has a
  // grid file; none otherwise.
  std::unique_ptr<Grid1mData> grid1m;
  // auxdata/alias: the alias lists of the current address (released by
  // deleteAliasData), and whether it carries a large user's alias data.
  std::unique_ptr<AliasLists> aliasData;
  bool largeUserAliasData = false;
  // auxdata/changes: the changes file of this data set's folder, opened with
  // the data set and loaded at the first lookup.
  changesState changes;
};

}  // namespace qen

#endif  // QEN_AUXDATA_AUXDATA_STATE_H_
