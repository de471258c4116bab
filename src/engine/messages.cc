/*
 * Turns a return code into a fixed text with a single switch; the results are string literals, so
 * callers must not free them and may keep them.
 */
#include "engine/messages.h"

#include "qen/qen.h"

namespace qen {

const char* ErrorText(int code) {
  switch (code) {
    case QEN_OK:
    case QEN_ERR_SEARCH_COMPLETE: return "";
    case QEN_ERR_READ: return "File Read Error";
    case QEN_ERR_OPEN: return "Error Opening Files";
    case QEN_ERR_INVALID_RECORD: return "Invalid Record Key Supplied";
    case QEN_ERR_NO_MATCH: return "No Matching Records Found";
    case QEN_ERR_INVALID_POSTCODE: return "Invalid Postcode Supplied";
    default: return "Unexpected Error";
  }
}

}  // namespace qen
