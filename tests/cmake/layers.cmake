# Which source folder may include which (docs/architecture.md): the check on
# the real sources, and the check itself shown to catch wrong includes.
add_test(NAME layers_include_direction COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-layers.py ${CMAKE_SOURCE_DIR}/src)
add_test(NAME layers_check_catches_wrong_includes COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layers_test.sh)
set_tests_properties(layers_include_direction layers_check_catches_wrong_includes PROPERTIES LABELS no_desktop)
