// qen: offline UK address and postcode lookup engine, native interface.
//
// All entry points run on one process-wide default instance: call them from
// one thread at a time. Several instances, each on its own thread, are
// opened with the functions of qen/engine.h.
// Every entry point returns a signed 32-bit code; negative values are errors
// (see QEN_ERR_*). Records are fixed-width text owned by the caller and begin
// with a four-character length prefix (see records.h).
#ifndef QEN_QEN_H_
#define QEN_QEN_H_

#include <stdint.h>

#include "qen/records.h"

#if defined(_WIN32)
#define QEN_EXPORT __declspec(dllexport)
#else
#define QEN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. 0 and positive values are results. */
enum {
  QEN_OK = 0,
  QEN_ERR_INVALID_POSTCODE = -1, /* not a valid postcode or postcode range */
  QEN_ERR_NO_MATCH = -2,         /* no matching record */
  QEN_ERR_INVALID_RECORD = -3,   /* record number/key out of range, no current record */
  QEN_ERR_OPEN = -4,             /* data set cannot be opened, or no memory */
  QEN_ERR_READ = -5,             /* a data file could not be read */
  QEN_ERR_SEARCH_COMPLETE = -6,  /* no more matches */
  QEN_ERR_BAD_PACKAGE = -7,      /* update package malformed, ended early or names an unsafe file */
  QEN_ERR_WRITE = -8,            /* a data file of an update could not be written */
  QEN_ERR_UPDATE_PENDING = -9    /* update committed, some files not yet in place */
};

/* Flags carried in the high bits of record numbers and search types. */
#define QEN_FLAG_WELSH 0x10000000
#define QEN_FLAG_NO_DX 0x02000000
#define QEN_FLAG_ALT_GRID 0x01000000
#define QEN_FLAG_RESERVED1 0x20000000
#define QEN_FLAG_RESERVED2 0x40000000

/* Length of the record-definition string handed out by Start (without its
   terminating zero). */
#define QEN_RECORDDEFS_LENGTH 1280

QEN_EXPORT int32_t GetPostcode(PcLocRec* r, int32_t recNo);
QEN_EXPORT int32_t GetAddress(PcAddrRec* ar, int32_t recNo);
QEN_EXPORT int32_t InitiateSearch(PcSearchRec* s, int32_t searchType);
QEN_EXPORT int32_t GetMatch(PcLocRec* r, int32_t skipSector);
QEN_EXPORT int32_t LookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr);
QEN_EXPORT int32_t WhatIs(const char* s);
QEN_EXPORT int32_t GetAliasLocality(char* dest, int32_t RecNo);
QEN_EXPORT int32_t GetAliasData(char* aliasData, int32_t aliasType, int32_t item);
QEN_EXPORT int32_t LookupGrid1m(Grid1mRec* gRec);
QEN_EXPORT int32_t Startup(void);
QEN_EXPORT int32_t Start(char* recordDefs, uint32_t flags);
QEN_EXPORT int32_t CloseDown(void);
/* Chooses the data folder used from the next opening of the data set on. */
QEN_EXPORT void SetDataPath(const char* path);

/* Data updates of the data folder. NeedDataUpdate: 1 when the update package
   of release newVersion should be installed (no release installed yet, an
   older one installed, or with rollBack 1 any other one), else 0.
   ApplyDataUpdate installs the package "update.tmp" of the data folder: 1
   installed (the next call uses the new files); -1 no package;
   QEN_ERR_BAD_PACKAGE the package is malformed, ends early or names an unsafe
   file; QEN_ERR_WRITE a file cannot be written; QEN_ERR_UPDATE_PENDING the
   files are committed but not all in place yet (the next opening of the data
   folder completes them). With QEN_ERR_BAD_PACKAGE and QEN_ERR_WRITE nothing
   of the package is installed and the package is deleted. */
QEN_EXPORT int32_t NeedDataUpdate(int32_t newVersion, int32_t rollBack);
QEN_EXPORT int32_t ApplyDataUpdate(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QEN_QEN_H_
