# The PC check (iatstudy-check): its report's figures and decisions.
add_executable(check_unit_tests ${CMAKE_CURRENT_SOURCE_DIR}/check/report_test.cpp)
# GCC 12 warns about its own string code inlined into the tests (-Wrestrict).
target_compile_options(check_unit_tests PRIVATE ${WARNINGS} -Wno-restrict)
target_link_libraries(check_unit_tests PRIVATE check_core GTest::gtest_main)
target_link_options(check_unit_tests PRIVATE ${TEST_LINK_OPTIONS})
add_test(NAME check_unit_tests COMMAND check_unit_tests)
set_tests_properties(check_unit_tests PROPERTIES LABELS "unit;no_desktop")

# iatstudy-check.exe on Wine beside the study's main window
# (tests/win/pc_check_test.cpp): at the session's 1024x768, where the clock is
# measured in full, and, in a Wine session of its own, at 640x480, where the
# Stage does not fit and the clock is watched briefly. Both run through
# save-mounts.sh, which gives them a read-only folder.
add_dependencies(win_pc_check_test iatstudy-check)
target_compile_options(win_pc_check_test PRIVATE -Wno-restrict)
set_property(TARGET win_pc_check_test PROPERTY CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_SOURCE_DIR}/save-mounts.sh)
set_tests_properties(win_pc_check_test PROPERTIES TIMEOUT 600)
add_test(NAME win_pc_check_test_640x480
  COMMAND env WINE_SESSION_DIR=${CMAKE_BINARY_DIR}/wine-check-640x480 SCREEN_SIZE=640x480
          IATSTUDY_TEST_SHORT_CLOCK=1 ${PROJECT_SOURCE_DIR}/scripts/with-wine.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/save-mounts.sh $<TARGET_FILE:win_pc_check_test>)
set_tests_properties(win_pc_check_test_640x480 PROPERTIES TIMEOUT 900 LABELS "win;no_desktop")

# It runs on a bare lab PC as the study does: system DLLs only (the
# multimedia timer's WINMM besides), the same manifest.
add_test(NAME programs_check_only_system_dlls
  COMMAND env EXTRA_SYSTEM_DLLS=WINMM|bcrypt|CRYPT32 ${CMAKE_SOURCE_DIR}/tests/check_programs.sh $<TARGET_FILE:iatstudy-check>)
set_tests_properties(programs_check_only_system_dlls PROPERTIES LABELS no_desktop)
