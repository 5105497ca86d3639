# The export tool's tests, cross-compiled and run on Wine as well, so the
# Windows iatstudy-export.exe is checked too (file modes, renaming over
# earlier outputs, files held open, names from the wide command line). The
# native build runs the same sources (src/export).
file(GLOB EXPORT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/export/*.cpp)
# The tests write their session logs with the study program's own line formatter.
add_executable(export_tests_win ${EXPORT_TEST_SOURCES} ${PROJECT_SOURCE_DIR}/src/engine/log_lines.cpp)
target_compile_options(export_tests_win PRIVATE ${WARNINGS})
target_compile_definitions(export_tests_win PRIVATE IATSTUDY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                   IATSTUDY_EXPORT_TOOL="$<TARGET_FILE:iatstudy-export>")
add_dependencies(export_tests_win iatstudy-export)
target_link_libraries(export_tests_win PRIVATE export_core GTest::gtest_main)
target_link_options(export_tests_win PRIVATE ${TEST_LINK_OPTIONS})
add_test(NAME export_tests_win COMMAND export_tests_win --gtest_filter=-KilledOrInterrupted.*)
set_tests_properties(export_tests_win PROPERTIES LABELS "unit;no_desktop")
# Exports killed at random moments, interrupted, and one whose console
# window is closed: a test of its own, since that window shows on the
# session's desktop (asked to show minimized, without taking the focus).
add_test(NAME export_kill_loop_win COMMAND export_tests_win --gtest_filter=KilledOrInterrupted.*)
set_tests_properties(export_kill_loop_win PROPERTIES TIMEOUT 300)
