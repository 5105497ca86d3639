# The automated participant: the real program driven from outside with X
# input, and the helper it reads the screen with.
add_executable(winlist ${CMAKE_CURRENT_SOURCE_DIR}/e2e/winlist.cpp)
target_compile_options(winlist PRIVATE ${WARNINGS})
target_compile_definitions(winlist PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(winlist PRIVATE user32)
target_link_options(winlist PRIVATE ${TEST_LINK_OPTIONS})

# One whole condition of the lab build, in a Wine session of its own (display,
# prefix, server), so it runs beside the tests of make test's session. The
# study's own delays make it take several minutes: the highest COST starts it
# first. Only make test runs it. The participant reads the screen from
# outside and can lose a race with Wine's X input on a loaded machine; a
# failed run is run once more, and the test's last line says which run
# passed (make test prints it, see tests/e2e/run-once-more.sh).
find_program(PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
add_test(NAME e2e_lab_condition_5
  COMMAND env WINE_SESSION_DIR=${CMAKE_BINARY_DIR}/wine-e2e-test SCREEN_SIZE=1024x768
          ${PROJECT_SOURCE_DIR}/scripts/with-wine.sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run-once-more.sh
          ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/participant.py
          --build-dir ${CMAKE_BINARY_DIR} --flavour lab --condition 5)
set_tests_properties(e2e_lab_condition_5 PROPERTIES TIMEOUT 2400 COST 1000 LABELS "e2e;slow;no_desktop")

# The same participant with sealed saving, in the field build and another
# condition: the lab's key pair made by iatstudy-export --make-keys, the
# public key in the working folder; afterwards that folder holds only sealed
# files, no typed answer in the clear, and the files --unseal makes of them
# pass every check the plain run's files pass. Its own Wine session too.
add_test(NAME e2e_field_condition_2_sealed
  COMMAND env WINE_SESSION_DIR=${CMAKE_BINARY_DIR}/wine-e2e-sealed-test SCREEN_SIZE=1024x768
          ${PROJECT_SOURCE_DIR}/scripts/with-wine.sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run-once-more.sh
          ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/participant.py
          --build-dir ${CMAKE_BINARY_DIR} --flavour field --condition 2 --sealed)
set_tests_properties(e2e_field_condition_2_sealed PROPERTIES TIMEOUT 2400 COST 900 LABELS "e2e;slow;no_desktop")
