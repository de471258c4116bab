/*
 * Asks glibc to return freed heap memory; without glibc, does nothing.
 */
#include "databuild/search_text_table.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qen::build {

void ReleaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace qen::build
