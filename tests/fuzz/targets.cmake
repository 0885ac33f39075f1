# The fuzz targets: name, sources and the compile definitions of each. Every
# target is built twice over the same sources: here with the normal build and
# the corpus driver (corpus_driver.cc), registered as a test that runs the
# target over its corpus in tests/fuzz/corpus/<name> (`make fuzz-smoke`, part
# of `make test`); and with clang and libFuzzer when VESK_FUZZ is on
# (fuzz.cmake, `make fuzz`).
set(VESK_FUZZ_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz)
set(VESK_FUZZ_FILE_KINDS exitinfo dorinfo useron config modem limits language ral varnotte_cfg node_message
    pagestat)
# The drop files of other BBS packages, read by the bridge.
set(VESK_FUZZ_BRIDGE_KINDS door32_sys door_sys)
# The fast targets: each reader and parser in the process, no door around it.
# Every reader of a file the door is handed, one source for all.
set(VESK_FUZZ_READER_KINDS exitinfo_read dorinfo_read useron_read config_read modem_read limits_read language_read
    ral_read pagestat_read node_message_read varnotte_cfg_read door32_sys_read door_sys_read)
# The parsers of the output path with the local screen, one source for both.
set(VESK_FUZZ_SPLIT_KINDS ansi_split avatar_split)
set(VESK_FUZZ_FAST_TARGETS ${VESK_FUZZ_READER_KINDS} macro_args untrusted_codes telnet_scan
    ${VESK_FUZZ_SPLIT_KINDS} vterm_diff key_translate key_channel)
# The targets that draw with libvterm as well, through the tests' wrapper of it.
set(VESK_FUZZ_VTERM_TARGETS vterm_diff)
set(VESK_FUZZ_VTERM_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/vterm_screen.cc)
set(VESK_FUZZ_TARGETS output_path key_stream display_chooser ${VESK_FUZZ_FILE_KINDS} ${VESK_FUZZ_BRIDGE_KINDS}
    ${VESK_FUZZ_FAST_TARGETS})

add_library(vesk_fuzz_harness STATIC ${VESK_FUZZ_DIR}/door_harness.cc ${VESK_FUZZ_DIR}/output_harness.cc
            ${VESK_FUZZ_DIR}/scratch_dir.cc
            ${PROJECT_SOURCE_DIR}/src/app/disclaimer.cc)
vesk_target_options(vesk_fuzz_harness)
target_include_directories(vesk_fuzz_harness PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vesk_fuzz_harness PUBLIC vesk_support)

# vesk_fuzz_sources(<target> <sources var> <definitions var>)
function(vesk_fuzz_sources target sources_var defs_var)
  if(target IN_LIST VESK_FUZZ_FILE_KINDS)
    set(${sources_var} ${VESK_FUZZ_DIR}/door_files_fuzz.cc PARENT_SCOPE)
    set(${defs_var} VESK_FUZZ_KIND="${target}" PARENT_SCOPE)
  elseif(target IN_LIST VESK_FUZZ_READER_KINDS)
    set(${sources_var} ${VESK_FUZZ_DIR}/readers_fuzz.cc PARENT_SCOPE)
    set(${defs_var} VESK_FUZZ_KIND="${target}" PARENT_SCOPE)
  elseif(target IN_LIST VESK_FUZZ_SPLIT_KINDS)
    set(${sources_var} ${VESK_FUZZ_DIR}/screen_split_fuzz.cc PARENT_SCOPE)
    set(${defs_var} VESK_FUZZ_KIND="${target}" PARENT_SCOPE)
  elseif(target IN_LIST VESK_FUZZ_BRIDGE_KINDS)
    set(${sources_var} ${VESK_FUZZ_DIR}/bridge_drop_files_fuzz.cc PARENT_SCOPE)
    set(${defs_var} VESK_FUZZ_KIND="${target}" PARENT_SCOPE)
  else()
    set(${sources_var} ${VESK_FUZZ_DIR}/${target}_fuzz.cc PARENT_SCOPE)
    set(${defs_var} "" PARENT_SCOPE)
  endif()
endfunction()

foreach(target ${VESK_FUZZ_TARGETS})
  vesk_fuzz_sources(${target} sources defs)
  add_executable(${target}_corpus ${sources} ${VESK_FUZZ_DIR}/corpus_driver.cc)
  vesk_target_options(${target}_corpus)
  target_compile_definitions(${target}_corpus PRIVATE ${defs})
  target_link_libraries(${target}_corpus PRIVATE vesk_fuzz_harness)
  if(target IN_LIST VESK_FUZZ_VTERM_TARGETS)
    target_sources(${target}_corpus PRIVATE ${VESK_FUZZ_VTERM_SOURCES})
    target_link_libraries(${target}_corpus PRIVATE PkgConfig::VTERM)
  endif()
  set_target_properties(${target}_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_smoke.${target}
           COMMAND ${PROJECT_BINARY_DIR}/fuzz/${target}_corpus ${VESK_FUZZ_DIR}/corpus/${target})
  set_tests_properties(fuzz_smoke.${target} PROPERTIES TIMEOUT 120 LABELS fuzz_smoke)
endforeach()
