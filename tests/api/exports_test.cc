// libqen.so exports the native entry points, the instance interface and the
// JNI methods, nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The set works both ways: the first test requires each of these names, and the second refuses any
// symbol that is neither here nor under the Java class prefix. A new native export has to be added
// here, or NothingElseIsExported fails.
const std::set<std::string> kEntryPoints = {
    "GetPostcode", "GetAddress", "InitiateSearch", "GetMatch", "LookupUdprn", "WhatIs", "GetAliasLocality",
    "GetAliasData", "LookupGrid1m", "Startup", "Start", "CloseDown", "SetDataPath", "NeedDataUpdate",
    "ApplyDataUpdate",
    // The instance interface.
    "qen_open", "qen_close", "qen_get_postcode", "qen_get_address", "qen_initiate_search", "qen_get_match",
    "qen_lookup_udprn", "qen_what_is", "qen_get_alias_locality", "qen_get_alias_data", "qen_lookup_grid1m",
    "qen_get_change", "qen_need_data_update", "qen_apply_data_update",
    // Display lines and the lookup filter of records (qen/format.h).
    "qen_format_address", "qen_filter_match"};

TEST(Exports, EveryEntryPointIsThere) {
  // RTLD_NOW resolves undefined functions at load time, so a missing dependency fails here and not
  // at a later call.
  void* lib = ::dlopen(QEN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  for (const auto& name : kEntryPoints) EXPECT_NE(::dlsym(lib, name.c_str()), nullptr) << name;
  for (const char* jni : {"Java_orv_qen_Engine_addressGetFirst", "Java_orv_qen_Engine_SetDataPath",
                          "Java_orv_qen_Engine_nativeApplyUpdate"})
    EXPECT_NE(::dlsym(lib, jni), nullptr) << jni;
  ::dlclose(lib);
}

TEST(Exports, NothingElseIsExported) {
  const std::string cmd = std::string("nm -D --defined-only ") + QEN_LIBRARY_PATH + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  int symbols = 0;
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name is what follows the last space of nm's line. Without a space rfind gives npos, npos
    // + 1 wraps to 0, and the whole line is taken.
    const std::string name = s.substr(s.rfind(' ') + 1);
    ++symbols;
    // Sanitizer builds add their own instrumentation symbols.
    if (name.rfind("__", 0) == 0) continue;
    EXPECT_TRUE(kEntryPoints.count(name) || name.rfind("Java_orv_qen_Engine_", 0) == 0) << name;
  }
  ::pclose(p);
  // If nm cannot run, the loop sees no lines and checks nothing; the count turns that into a
  // failure.
  EXPECT_GT(symbols, 0) << "nm listed no symbols of libqen.so";
}

}  // namespace
