# libFuzzer targets (configure with clang 15 or later and -DVESK_FUZZ=ON; the
# sanitizers come from vesk_target_options). The library is built with coverage
# instrumentation too, so that the fuzzer sees the paths it takes there. The
# targets and their sources are listed in targets.cmake.
target_compile_options(vesk PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(vesk_support PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(vesk_fuzz_harness PRIVATE -fsanitize=fuzzer-no-link)
foreach(target ${VESK_FUZZ_TARGETS})
  vesk_fuzz_sources(${target} sources defs)
  add_executable(${target}_fuzz ${sources})
  vesk_target_options(${target}_fuzz)
  target_compile_definitions(${target}_fuzz PRIVATE ${defs})
  target_compile_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target}_fuzz PRIVATE vesk_fuzz_harness)
  if(target IN_LIST VESK_FUZZ_VTERM_TARGETS)
    target_sources(${target}_fuzz PRIVATE ${VESK_FUZZ_VTERM_SOURCES})
    target_link_libraries(${target}_fuzz PRIVATE PkgConfig::VTERM)
  endif()
endforeach()
add_custom_target(fuzz_targets)
foreach(target ${VESK_FUZZ_TARGETS})
  add_dependencies(fuzz_targets ${target}_fuzz)
endforeach()
