# The Windows layer (src/winapi) on Wine: text conversion, error texts,
# whole-file writes, scoped handles, GDI and COM. Run through save-mounts.sh,
# which gives it a read-only folder and a nearly full one.
add_executable(winapi_tests ${CMAKE_CURRENT_SOURCE_DIR}/winapi/winapi_test.cpp)
target_compile_options(winapi_tests PRIVATE ${WARNINGS})
target_compile_definitions(winapi_tests PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
target_include_directories(winapi_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(winapi_tests PRIVATE GTest::gtest_main gdi32 ole32)
target_link_options(winapi_tests PRIVATE ${TEST_LINK_OPTIONS})
set_property(TARGET winapi_tests PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/save-mounts.sh)
add_test(NAME winapi_tests COMMAND winapi_tests)
