# The release: version resources, --version, and the package of make dist.
add_executable(read_version ${CMAKE_CURRENT_SOURCE_DIR}/release/read_version.cpp)
target_compile_options(read_version PRIVATE ${WARNINGS})
target_link_libraries(read_version PRIVATE version)
target_link_options(read_version PRIVATE ${TEST_LINK_OPTIONS} -municode)
