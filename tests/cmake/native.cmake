# The native tests under the sanitizers (tests/native): built by one test,
# then run in shares, each a test of its own, beside the Wine tests. None
# shows a window.
set(IATSTUDY_SANITIZE_DIR ${CMAKE_SOURCE_DIR}/build-sanitize CACHE PATH "Build folder of the native tests")
set(NATIVE_TEST_SHARDS 3)
add_test(NAME native_tests_sanitized_build
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/native-tests.sh ${IATSTUDY_SANITIZE_DIR} build)
set_tests_properties(native_tests_sanitized_build PROPERTIES
  LABELS "no_desktop;all_processors" TIMEOUT 1500 COST 400 FIXTURES_SETUP native_built)
foreach(shard RANGE 1 ${NATIVE_TEST_SHARDS})
  add_test(NAME native_tests_sanitized_${shard}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/native-tests.sh ${IATSTUDY_SANITIZE_DIR} share ${shard} ${NATIVE_TEST_SHARDS})
  set_tests_properties(native_tests_sanitized_${shard} PROPERTIES
    LABELS no_desktop TIMEOUT 1500 COST 300 FIXTURES_REQUIRED native_built)
endforeach()
