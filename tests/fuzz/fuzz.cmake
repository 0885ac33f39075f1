# libFuzzer targets (configure with clang 15 or later and -DVESK_FUZZ=ON; the
# sanitizers come from the top level). The library is built with coverage
# instrumentation too, so that the fuzzer sees the paths it takes there.
target_compile_options(vesk PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(vesk_support PRIVATE -fsanitize=fuzzer-no-link)
add_executable(output_path_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/output_path_fuzz.cc)
target_compile_options(output_path_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(output_path_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(output_path_fuzz PRIVATE vesk vesk_support)
