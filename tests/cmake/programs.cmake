# Checks on the built programs themselves.
add_test(NAME programs_link_only_system_dlls
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check_programs.sh
          $<TARGET_FILE:iatstudy-lab> $<TARGET_FILE:iatstudy-field>)
set_tests_properties(programs_link_only_system_dlls PROPERTIES LABELS no_desktop)
