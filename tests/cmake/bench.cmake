# The timing and footprint benchmark (make bench, bench/run-bench.sh). Only
# programs are added here, no tests: the benchmark measures and never fails
# for a slow machine, so neither make test nor CI runs it, and only make
# bench builds its programs.
set(BENCH_DIR ${PROJECT_SOURCE_DIR}/bench)

# Drives the real program from outside, in the same Wine desktop.
add_executable(bench_driver EXCLUDE_FROM_ALL ${BENCH_DIR}/driver.cpp)
target_compile_options(bench_driver PRIVATE ${WARNINGS})
target_include_directories(bench_driver PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_driver PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(bench_driver PRIVATE user32 psapi)
target_link_options(bench_driver PRIVATE ${TEST_LINK_OPTIONS})

# Builds every screen of the study's content through the real sequencer, in
# a process of its own with the program's main window, as the Win32 tests do.
add_executable(bench_screens EXCLUDE_FROM_ALL ${BENCH_DIR}/screen_build_times.cpp)
target_compile_options(bench_screens PRIVATE ${WARNINGS})
target_link_libraries(bench_screens PRIVATE content_lab core_lab)
target_link_options(bench_screens PRIVATE ${TEST_LINK_OPTIONS})
