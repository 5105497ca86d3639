# The native tests under the sanitizers (tests/native), built and run as one
# test beside the Wine tests: it shows no window, so it takes the second of
# CTest's two slots while the Wine tests take the desktop one at a time.
set(IATSTUDY_SANITIZE_DIR ${CMAKE_SOURCE_DIR}/build-sanitize CACHE PATH "Build folder of the native tests")
add_test(NAME native_tests_sanitized COMMAND ${CMAKE_SOURCE_DIR}/scripts/native-tests.sh ${IATSTUDY_SANITIZE_DIR})
set_tests_properties(native_tests_sanitized PROPERTIES LABELS no_desktop TIMEOUT 1500 COST 400)
