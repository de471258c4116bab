// An opened data set as the decoder sees it: the runtime's record with the
// decoder's choice of sector and postcode, the loaded sector and its cursors
// (SectorSelection, decode/sector.h).
#ifndef QEN_DECODE_DECODE_STATE_H_
#define QEN_DECODE_DECODE_STATE_H_

#include "decode/item_stream.h"
#include "decode/sector.h"
#include "runtime/engine_state.h"

namespace qen {

// The record the decoder's functions work on. The layers above derive their
// records from it (runtime/engine_state.h lists them).
struct dsThread : OpenedRecord, SectorSelection {};

}  // namespace qen

#endif  // QEN_DECODE_DECODE_STATE_H_
