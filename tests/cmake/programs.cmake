# Checks on the built programs themselves.
add_test(NAME programs_link_only_system_dlls
  COMMAND env EXTRA_SYSTEM_DLLS=bcrypt|CRYPT32 ${CMAKE_SOURCE_DIR}/tests/check_programs.sh
          $<TARGET_FILE:iatstudy-lab> $<TARGET_FILE:iatstudy-field>)
set_tests_properties(programs_link_only_system_dlls PROPERTIES LABELS no_desktop)
# The export, a console program, takes its SHA-256 from CNG (bcrypt.dll).
add_test(NAME export_links_only_system_dlls
  COMMAND env EXTRA_SYSTEM_DLLS=bcrypt|CRYPT32 CONSOLE=1 ${CMAKE_SOURCE_DIR}/tests/check_programs.sh
          $<TARGET_FILE:iatstudy-export>)
set_tests_properties(export_links_only_system_dlls PROPERTIES LABELS no_desktop)
