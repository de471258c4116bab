/* qen: engine instances.
 *
 * Each qen_engine owns its own state: its opened data set, its search, its
 * current records. Different instances may be used from different threads at
 * the same time; one instance is used from one thread at a time. What is
 * loaded once per data folder and only read afterwards is shared between the
 * instances that open the same folder.
 *
 * Every function takes the instance first and otherwise the arguments of the
 * entry point of the same name in qen.h, with the same records and the same
 * return codes. The entry points of qen.h run on one process-wide default
 * instance. */
#ifndef QEN_ENGINE_H_
#define QEN_ENGINE_H_

#include <stdint.h>

#include "qen/qen.h"
#include "qen/records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qen_engine qen_engine;

/* Opens the data set of dataFolder at once. Returns the instance, or NULL
   with a negative code in *status (when status is not NULL), such as
   QEN_ERR_OPEN when the folder cannot be opened. On success *status is 0. */
QEN_EXPORT qen_engine* qen_open(const char* dataFolder, int32_t* status);
/* Closes the instance and releases what it holds. NULL is ignored. */
QEN_EXPORT void qen_close(qen_engine* engine);

QEN_EXPORT int32_t qen_get_postcode(qen_engine* engine, PcLocRec* r, int32_t recNo);
QEN_EXPORT int32_t qen_get_address(qen_engine* engine, PcAddrRec* ar, int32_t recNo);
QEN_EXPORT int32_t qen_initiate_search(qen_engine* engine, PcSearchRec* s, int32_t searchType);
QEN_EXPORT int32_t qen_get_match(qen_engine* engine, PcLocRec* r, int32_t skipSector);
QEN_EXPORT int32_t qen_lookup_udprn(qen_engine* engine, PcLocRec* r, PcAddrRec* ar, const char* udprnStr);
QEN_EXPORT int32_t qen_what_is(qen_engine* engine, const char* s);
QEN_EXPORT int32_t qen_get_alias_locality(qen_engine* engine, char* dest, int32_t RecNo);
QEN_EXPORT int32_t qen_get_alias_data(qen_engine* engine, char* aliasData, int32_t aliasType, int32_t item);
QEN_EXPORT int32_t qen_lookup_grid1m(qen_engine* engine, Grid1mRec* gRec);
/* The replacement of a terminated postcode, from the changes file of the
   instance's data set: 1 with the replacement in newPostcode (8 characters,
   padded with spaces, then a terminating zero: 9 bytes); -1 oldPostcode (a
   terminated text of at most 8 characters) is not a valid postcode; -2 it
   has not been replaced; -4 no changes file, or the data set cannot be
   opened. */
QEN_EXPORT int32_t qen_get_change(qen_engine* engine, const char* oldPostcode, char* newPostcode);
QEN_EXPORT int32_t qen_need_data_update(qen_engine* engine, int32_t newVersion, int32_t rollBack);
QEN_EXPORT int32_t qen_apply_data_update(qen_engine* engine);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* QEN_ENGINE_H_ */
