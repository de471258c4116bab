# The GoogleTest programs, mirroring the source tree (tests/<folder>/).
#
# Each program links what its tests use and nothing more, so a test of a
# low layer that starts to need a higher one fails to link here. For the
# engine's folders the names say what is linked:
#   <folder>_tests           the folder's layer (and the layers below it)
#   <folder>_<layer>_tests   up to a higher layer: tests that open data sets
#                            with the engine's module set-up (engine) or go
#                            through the entry points (api)
#   ..._data_tests           also the data build: tests that build the data
#                            they read
# Test files are listed explicitly: a new one goes into the program whose
# links it needs.

include(GoogleTest)
# The tests start the command line through a shell: in a cross build, under
# the emulator that runs the tests.
set(qen_cli_command "$<TARGET_FILE:qen_cli>")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " qen_emulator)
  set(qen_cli_command "${qen_emulator} $<TARGET_FILE:qen_cli>")
endif()

# qen_add_tests(<program> FOLDER <folder under tests/> LINK <libraries...>
#               SOURCES <files in that folder...>)
function(qen_add_tests name)
  cmake_parse_arguments(arg "" "FOLDER" "LINK;SOURCES" ${ARGN})
  list(TRANSFORM arg_SOURCES PREPEND tests/${arg_FOLDER}/)
  qen_listed(${arg_SOURCES})
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LINK} GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE
    QEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QEN_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    QEN_CLI_PATH="${qen_cli_command}"
    QEN_LIBRARY_PATH="$<TARGET_FILE:qen>")
  add_dependencies(${name} qen qen_cli)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# ---- The engine's layers ----------------------------------------------------
# Building blocks of small data folders, for the runtime's tests.
add_library(qen_runtime_test_util STATIC tests/runtime/runtime_util.cc)
qen_listed(tests/runtime/runtime_util.cc)
target_include_directories(qen_runtime_test_util PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(qen_runtime_test_util PUBLIC qen_layer_runtime)

qen_add_tests(text_tests FOLDER text LINK qen_layer_text SOURCES
  csv_test.cc
  fields_test.cc
  hostile_input_test.cc
  no_case_test.cc
  postcode_test.cc
  result_test.cc
  strutil_test.cc)

qen_add_tests(runtime_tests FOLDER runtime LINK qen_runtime_test_util SOURCES
  block_fast_test.cc
  block_test.cc
  dataset_setup_test.cc
  files_test.cc
  record_copy_test.cc)
qen_add_tests(runtime_engine_tests FOLDER runtime LINK qen_runtime_test_util qen_layer_engine SOURCES
  index_file_test.cc)
qen_add_tests(runtime_api_tests FOLDER runtime LINK qen_runtime_test_util qen_layer_api SOURCES
  dataset_test.cc)
qen_add_tests(runtime_api_data_tests FOLDER runtime LINK qen_runtime_test_util qen_layer_api qen_databuild SOURCES
  damaged_folder_test.cc)

qen_add_tests(decode_tests FOLDER decode LINK qen_layer_decode SOURCES
  context_resume_test.cc
  contexts_test.cc
  fast_paths_test.cc
  grid_test.cc
  item_stream_test.cc)
qen_add_tests(decode_api_tests FOLDER decode LINK qen_layer_api SOURCES
  sector_conformance_test.cc
  sector_test.cc)
qen_add_tests(decode_api_data_tests FOLDER decode LINK qen_layer_api qen_databuild SOURCES
  get_address_test.cc
  lazy_sector_test.cc
  resume_index_test.cc)

qen_add_tests(auxdata_data_tests FOLDER auxdata LINK qen_layer_auxdata qen_databuild SOURCES
  changes_test.cc
  grid1m_test.cc)
qen_add_tests(auxdata_engine_data_tests FOLDER auxdata LINK qen_layer_engine qen_databuild SOURCES
  udprn_test.cc)
qen_add_tests(auxdata_api_data_tests FOLDER auxdata LINK qen_layer_api qen_databuild SOURCES
  alias_test.cc)

qen_add_tests(search_tests FOLDER search LINK qen_layer_search SOURCES
  cleanup_test.cc
  match_rules_test.cc
  metaphone_test.cc
  search_setup_test.cc)
qen_add_tests(search_engine_data_tests FOLDER search LINK qen_layer_engine qen_databuild SOURCES
  search_index_hostile_test.cc
  search_index_test.cc
  search_read_failure_test.cc)
qen_add_tests(search_api_tests FOLDER search LINK qen_layer_api SOURCES
  search_fixture_test.cc)
qen_add_tests(search_api_data_tests FOLDER search LINK qen_layer_api qen_databuild SOURCES
  find_test.cc
  search_sample_test.cc
  udprn_lookup_test.cc)

qen_add_tests(formatting_tests FOLDER formatting LINK qen_layer_formatting SOURCES
  compare_strings_test.cc
  filter_test.cc
  format_record_test.cc
  match_field_test.cc)

qen_add_tests(engine_tests FOLDER engine LINK qen_layer_engine SOURCES
  preamble_test.cc)
qen_add_tests(engine_data_tests FOLDER engine LINK qen_layer_engine qen_databuild SOURCES
  engine_test.cc
  update_test.cc)
qen_add_tests(engine_api_data_tests FOLDER engine LINK qen_runtime_test_util qen_layer_api qen_databuild SOURCES
  history_test.cc
  stress_test.cc
  update_install_test.cc)

qen_add_tests(api_tests FOLDER api LINK qen_layer_api SOURCES
  exports_test.cc
  format_exports_test.cc
  record_defs_test.cc)
qen_add_tests(api_data_tests FOLDER api LINK qen_layer_api qen_databuild SOURCES
  instances_test.cc)

if(JNI_FOUND)
  qen_add_tests(binding_tests FOLDER binding LINK qen_layer_binding SOURCES
    java_text_test.cc)
  qen_add_tests(binding_api_data_tests FOLDER binding LINK qen_layer_binding qen_layer_api qen_databuild SOURCES
    accessors_test.cc
    binding_util.cc
    jni_engine_test.cc
    jni_session_test.cc
    lookup_test.cc
    session_test.cc)
endif()

# ---- The tools --------------------------------------------------------------
qen_add_tests(databuild_tests FOLDER databuild LINK qen_databuild qen_engine SOURCES
  addon_writer_test.cc
  alias_writer_test.cc
  block_packer_test.cc
  changes_writer_test.cc
  context_writer_test.cc
  grid1m_writer_test.cc
  grid_writer_test.cc
  index_writer_test.cc
  item_writer_test.cc
  onspd_build_test.cc
  round_trip_test.cc
  search_index_writer_test.cc
  sector_writer_test.cc
  soa_writer_test.cc
  source_test.cc
  source_text_test.cc
  synthetic_test.cc
  udprn_writer_test.cc
  update_package_test.cc)

qen_add_tests(app_tests FOLDER app LINK qen_app SOURCES
  bulk_test.cc
  geo_test.cc
  query_test.cc
  record_fields_test.cc)

qen_add_tests(verify_tests FOLDER verify LINK qen_verify qen_databuild SOURCES
  verify_test.cc)

# The command itself is run by these tests; they link nothing of it.
qen_add_tests(cli_tests FOLDER cli SOURCES
  bulk_test.cc
  cli_test.cc
  index_command_test.cc
  json_schema_test.cc
  lookup_command_test.cc
  search_commands_test.cc
  usage_test.cc)

if(QEN_SERVE)
  qen_add_tests(serve_tests FOLDER serve LINK qen_serve SOURCES
    openapi_test.cc
    service_test.cc)
endif()
