# The automated participant: the real program driven from outside with X
# input, and the helper it reads the screen with.
add_executable(winlist ${CMAKE_CURRENT_SOURCE_DIR}/e2e/winlist.cpp)
target_compile_options(winlist PRIVATE ${WARNINGS})
target_compile_definitions(winlist PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(winlist PRIVATE user32)
target_link_options(winlist PRIVATE ${TEST_LINK_OPTIONS})

# One whole condition of the lab build, inside the Wine session of make test
# (DISPLAY and WINEPREFIX come from scripts/with-wine.sh). The study's own
# delays make it take several minutes. The participant reads the screen from
# outside and can lose a race with Wine's X input on a loaded machine; a run
# that fails is run once more, and the second run must pass on its own.
find_program(PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
add_test(NAME e2e_lab_condition_5
  COMMAND bash -c "\"$0\" \"$1\" --build-dir \"$2\" --flavour lab --condition 5 || { echo 'e2e: first run failed, running the condition once more'; \"$0\" \"$1\" --build-dir \"$2\" --flavour lab --condition 5; }"
          ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/participant.py ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_lab_condition_5 PROPERTIES TIMEOUT 2400 LABELS e2e)
