# The automated participant: the real program driven from outside with X
# input, and the helper it reads the screen with.
add_executable(winlist ${CMAKE_CURRENT_SOURCE_DIR}/e2e/winlist.cpp)
target_compile_options(winlist PRIVATE ${WARNINGS})
target_compile_definitions(winlist PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(winlist PRIVATE user32)
target_link_options(winlist PRIVATE ${TEST_LINK_OPTIONS})

# One whole condition of the lab build, inside the Wine session of make test
# (DISPLAY and WINEPREFIX come from scripts/with-wine.sh). The study's own
# delays make it take several minutes.
find_program(PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
add_test(NAME e2e_lab_condition_5
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/participant.py
          --build-dir ${CMAKE_BINARY_DIR} --flavour lab --condition 5)
set_tests_properties(e2e_lab_condition_5 PROPERTIES TIMEOUT 2400 LABELS e2e)
