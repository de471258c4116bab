/* qen: display lines and the lookup filter, for callers that hold records.
 *
 * Both work on records the caller has filled through the entry points or
 * the instance interface; neither touches an engine. */
#ifndef QEN_FORMAT_H_
#define QEN_FORMAT_H_

#include <stdint.h>

#include "qen/qen.h"
#include "qen/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The four display lines of an address: organisation, property, street and
   locality (the post town and the postcode are shown apart). Each line is
   written terminated into its buffer of lineSize bytes, cut to fit. 0, or
   QEN_ERR_INVALID_RECORD for a NULL pointer or a lineSize below 1. */
QEN_EXPORT int32_t qen_format_address(const PcLocRec* loc, const PcAddrRec* addr, char* org, char* property,
                                      char* street, char* locality, int32_t lineSize);

/* 1 when the address passes the filter text typed with a postcode (a house
   number, a range, a flat, a building or organisation name), else 0.
   directive 'P' or 'O' restricts the filter to property or organisation
   fields, 0 for none. QEN_ERR_INVALID_RECORD for a NULL pointer. The filter
   is read up to its terminator or 1024 characters. */
QEN_EXPORT int32_t qen_filter_match(const PcLocRec* loc, const PcAddrRec* addr, const char* filter,
                                    int32_t directive);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* QEN_FORMAT_H_ */
