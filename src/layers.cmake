# The engine's layers: one static library per folder of src/, bottom to top.
#
#   text -> runtime -> decode -> auxdata -> search -> formatting -> engine
#        -> api and binding (side by side at the top; neither uses the other)
#
# A layer includes and calls only the layers below it. Each library
# qen_layer_<folder> links the layer directly beneath it (and through it all
# the lower ones), nothing above. Three checks keep it so (the data build is
# held to the layers up to search by the first two as well):
#   - qen_layer_check_<folder> (built with everything): the layer's objects
#     linked into a program with the layers below it and nothing else, so a
#     call into a higher layer is an undefined reference and the build fails;
#   - the test Layers.IncludeDirection (scripts/check_layers.py): every
#     #include "<folder>/..." in src/<folder>/ names that layer or a lower
#     one;
#   - the tests Layers.UpwardCallFailsToLink / Layers.DownwardCallLinks: a
#     probe placed in the bottom layer that calls an entry point of the top
#     does not link, the same probe calling its own layer does.
#
# Sources are listed explicitly: a new file must be added to its layer here
# (the test Sources.AllListed finds a file left out, here and elsewhere).

# Bottom to top; QEN_LAYER_BELOW_<layer> is the layer directly beneath.
set(QEN_LAYERS text runtime decode auxdata search formatting engine api binding)
set(QEN_LAYER_BELOW_text "")
set(QEN_LAYER_BELOW_runtime text)
set(QEN_LAYER_BELOW_decode runtime)
set(QEN_LAYER_BELOW_auxdata decode)
set(QEN_LAYER_BELOW_search auxdata)
set(QEN_LAYER_BELOW_formatting search)
set(QEN_LAYER_BELOW_engine formatting)
set(QEN_LAYER_BELOW_api engine)
set(QEN_LAYER_BELOW_binding engine)

set(QEN_LAYER_SOURCES_text
  csv.cc
  postcode.cc
  strutil.cc)
set(QEN_LAYER_SOURCES_runtime
  block.cc
  buffer.cc
  dataset.cc
  engine_state.cc
  files.cc
  index_file.cc
  manifest.cc
  record_copy.cc
  shared_tables.cc)
set(QEN_LAYER_SOURCES_decode
  contexts.cc
  get_address.cc
  get_postcode.cc
  grid.cc
  item_stream.cc
  laua_table.cc
  resume_index.cc
  sector.cc)
set(QEN_LAYER_SOURCES_auxdata
  address_record.cc
  alias.cc
  changes.cc
  grid1m.cc
  udprn.cc)
set(QEN_LAYER_SOURCES_search
  cleanup.cc
  find.cc
  index_region.cc
  key_index.cc
  match.cc
  match_rules.cc
  metaphone.cc
  search_index.cc
  search_setup.cc
  sector_mask.cc
  std_index.cc
  text_list.cc
  triple_index.cc
  udprn_lookup.cc)
set(QEN_LAYER_SOURCES_formatting
  compare_strings.cc
  format_record.cc)
set(QEN_LAYER_SOURCES_engine
  aux_ops.cc
  dataset_modules.cc
  default_engine.cc
  engine.cc
  lookup_ops.cc
  messages.cc
  preamble.cc
  search_ops.cc
  update_install.cc)
set(QEN_LAYER_SOURCES_api
  entrypoints.cc
  format_exports.cc
  instances.cc
  record_defs.cc)
# The JNI methods need jni.h: they are left out where no JNI headers are
# available, and the rest of the binding (the lookup the command line shares)
# is still built.
set(QEN_LAYER_SOURCES_binding
  accessors.cc
  binding_state.cc
  java_text.cc
  lookup.cc
  session.cc)
set(QEN_LAYER_JNI_SOURCES_binding
  jni_engine.cc
  jni_session.cc
  update_jni.cc)
if(JNI_FOUND OR ANDROID)
  list(APPEND QEN_LAYER_SOURCES_binding ${QEN_LAYER_JNI_SOURCES_binding})
endif()

# What every layer compiles against: the public headers, src/ as the root of
# the layers' own headers, zlib.
add_library(qen_layer_base INTERFACE)
target_include_directories(qen_layer_base INTERFACE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qen_layer_base INTERFACE ZLIB::ZLIB)

# Each layer: its sources compiled once (qen_layer_<l>_objects), archived as
# qen_layer_<l> for the tools and tests, and put together into libqen.so.
foreach(layer IN LISTS QEN_LAYERS)
  list(TRANSFORM QEN_LAYER_SOURCES_${layer} PREPEND ${CMAKE_SOURCE_DIR}/src/${layer}/
       OUTPUT_VARIABLE layer_sources)
  add_library(qen_layer_${layer}_objects OBJECT ${layer_sources})
  target_link_libraries(qen_layer_${layer}_objects PUBLIC qen_layer_base)
  add_library(qen_layer_${layer} STATIC $<TARGET_OBJECTS:qen_layer_${layer}_objects>)
  target_link_libraries(qen_layer_${layer} PUBLIC qen_layer_base)
  if(QEN_LAYER_BELOW_${layer})
    target_link_libraries(qen_layer_${layer} PUBLIC qen_layer_${QEN_LAYER_BELOW_${layer}})
  endif()
endforeach()
if(JNI_FOUND)
  target_include_directories(qen_layer_binding_objects PUBLIC ${JNI_INCLUDE_DIRS})
  target_include_directories(qen_layer_binding PUBLIC ${JNI_INCLUDE_DIRS})
endif()

set(QEN_LAYER_OBJECTS "")
foreach(layer IN LISTS QEN_LAYERS)
  list(APPEND QEN_LAYER_OBJECTS $<TARGET_OBJECTS:qen_layer_${layer}_objects>)
endforeach()

# qen_layer_check(<name> <layer> [sources...]): a program of the layer's
# objects (and any extra sources) linked with the layers below it only.
set(QEN_LAYER_CHECK_MAIN ${CMAKE_BINARY_DIR}/layer_check_main.cc)
file(WRITE ${QEN_LAYER_CHECK_MAIN}.in "// Generated: the program around a layer's objects.\nint main() { return 0; }\n")
configure_file(${QEN_LAYER_CHECK_MAIN}.in ${QEN_LAYER_CHECK_MAIN} COPYONLY)
function(qen_layer_check name layer)
  add_executable(${name} $<TARGET_OBJECTS:qen_layer_${layer}_objects> ${ARGN})
  if(NOT ARGN)
    target_sources(${name} PRIVATE ${QEN_LAYER_CHECK_MAIN})
  endif()
  target_link_libraries(${name} PRIVATE qen_layer_base)
  get_property(edges TARGET qen_layer_${layer} PROPERTY INTERFACE_LINK_LIBRARIES)
  target_link_libraries(${name} PRIVATE ${edges})
endfunction()
foreach(layer IN LISTS QEN_LAYERS)
  qen_layer_check(qen_layer_check_${layer} ${layer})
endforeach()

# ---- The tests of the layering and of the source lists --------------------
# qen_listed(<files under the source root>...): files that are in a list of
# the build; Sources.AllListed checks every .cc file of their folders is.
function(qen_listed)
  set_property(GLOBAL APPEND PROPERTY QEN_LISTED_SOURCES ${ARGN})
endfunction()
foreach(layer IN LISTS QEN_LAYERS)
  list(TRANSFORM QEN_LAYER_SOURCES_${layer} PREPEND src/${layer}/ OUTPUT_VARIABLE listed)
  qen_listed(${listed})
endforeach()
list(TRANSFORM QEN_LAYER_JNI_SOURCES_binding PREPEND src/binding/ OUTPUT_VARIABLE listed)
qen_listed(${listed})

# qen_add_layer_tests(): the tests, added once everything is listed.
function(qen_add_layer_tests)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The layers (and the data build above search) and the listed files, for
  # scripts/check_layers.py.
  set(layers_json "")
  foreach(layer IN LISTS QEN_LAYERS)
    list(APPEND layers_json
         "    {\"name\": \"${layer}\", \"folder\": \"src/${layer}\", \"below\": \"${QEN_LAYER_BELOW_${layer}}\"}")
  endforeach()
  list(APPEND layers_json "    {\"name\": \"databuild\", \"folder\": \"databuild\", \"below\": \"search\"}")
  list(JOIN layers_json ",\n" layers_json)
  get_property(listed GLOBAL PROPERTY QEN_LISTED_SOURCES)
  list(REMOVE_DUPLICATES listed)
  list(SORT listed)
  list(TRANSFORM listed REPLACE "(.+)" "    \"\\1\"")
  list(JOIN listed ",\n" listed_json)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/layers.json CONTENT
       "{\n  \"source_root\": \"${CMAKE_SOURCE_DIR}\",\n  \"layers\": [\n${layers_json}\n  ],\n  \"listed\": [\n${listed_json}\n  ]\n}\n")
  # (Run by the build machine's Python, also in a cross build.)
  add_test(NAME Layers.IncludeDirection
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py includes
                   ${CMAKE_BINARY_DIR}/layers.json)
  add_test(NAME Sources.AllListed
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py sources
                   ${CMAKE_BINARY_DIR}/layers.json)

  # The probes, built on demand by the tests (one build at a time).
  qen_layer_check(qen_layer_probe_upward text ${CMAKE_SOURCE_DIR}/tests/layering/upward_call_probe.cc)
  qen_layer_check(qen_layer_probe_downward text ${CMAKE_SOURCE_DIR}/tests/layering/downward_call_probe.cc)
  set_target_properties(qen_layer_probe_upward qen_layer_probe_downward PROPERTIES EXCLUDE_FROM_ALL TRUE)
  add_test(NAME Layers.UpwardCallFailsToLink
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target qen_layer_probe_upward)
  set_tests_properties(Layers.UpwardCallFailsToLink PROPERTIES RESOURCE_LOCK qen_build_tree
    PASS_REGULAR_EXPRESSION "undefined (reference to .?|symbol: )GetPostcode")
  add_test(NAME Layers.DownwardCallLinks
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target qen_layer_probe_downward)
  set_tests_properties(Layers.DownwardCallLinks PROPERTIES RESOURCE_LOCK qen_build_tree)
endfunction()
qen_listed(tests/layering/upward_call_probe.cc tests/layering/downward_call_probe.cc)
