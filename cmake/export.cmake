# The export's programs and tests, defined once for both of its builds: the
# native one (src/export/CMakeLists.txt) and the Windows one (the top-level
# CMakeLists.txt and tests/cmake/export.cmake). The caller sets WARNINGS and
# includes version.cmake first; it adds what only its platform needs.
#
#   export_core             every source but main.cpp and the file layer,
#                           compiled once for all the targets below
#   export_files            the file layer of the released tool: its test seam
#                           is constant and compiles away (IATSTUDY_FILE_FAULTS=0)
#   export_files_faults     the same sources with the real seam (=1)
#   iatstudy-export         the released tool
#   iatstudy-export-faults  its test build: the seam armed from the environment,
#                           for the crash, kill and interruption tests
function(add_export_programs source_dir)
  set(export_dir ${source_dir}/export)
  set(file_layer ${export_dir}/files/safe_files_posix.cpp ${export_dir}/files/safe_files_windows.cpp)
  file(GLOB_RECURSE core CONFIGURE_DEPENDS ${export_dir}/*.cpp)
  list(FILTER core EXCLUDE REGEX "/export/(main|files/file_faults|files/safe_files_[a-z]+)\\.cpp$")
  # The sealed files' format and key files, shared with the study programs.
  file(GLOB seal CONFIGURE_DEPENDS ${source_dir}/seal/*.cpp)
  list(APPEND core ${seal})
  # results.txt's text of a record: --withdraw compares a block with it, --unseal writes it.
  list(APPEND core ${source_dir}/results/results_text.cpp)
  add_library(export_core OBJECT ${core})
  target_include_directories(export_core PUBLIC ${source_dir})
  target_compile_options(export_core PRIVATE ${WARNINGS} -fno-exceptions)

  add_library(export_files STATIC ${file_layer})
  add_library(export_files_faults STATIC ${file_layer} ${export_dir}/files/file_faults.cpp)
  target_compile_definitions(export_files PUBLIC IATSTUDY_FILE_FAULTS=0)
  target_compile_definitions(export_files_faults PUBLIC IATSTUDY_FILE_FAULTS=1)

  foreach(variant "" _faults)
    target_include_directories(export_files${variant} PUBLIC ${source_dir})
    target_compile_options(export_files${variant} PRIVATE ${WARNINGS} -fno-exceptions)
    string(REPLACE _ - suffix "${variant}")
    add_executable(iatstudy-export${suffix} ${export_dir}/main.cpp)
    target_compile_options(iatstudy-export${suffix} PRIVATE ${WARNINGS} -fno-exceptions)
    target_link_libraries(iatstudy-export${suffix} PRIVATE export_core export_files${variant})
    use_version(iatstudy-export${suffix} export)
  endforeach()
endfunction()

# The tests of tests/export in the program `target`, which links the core
# with the real seam and runs both tools as processes of their own: the test
# `target` runs them but the kill loop, which is the test `kill_loop_test`
# (so its time shows apart).
function(add_export_tests target kill_loop_test repo_root)
  file(GLOB sources CONFIGURE_DEPENDS ${repo_root}/tests/export/*.cpp)
  # The tests write their session logs with the study program's own line formatter.
  add_executable(${target} ${sources} ${repo_root}/src/engine/log_lines.cpp)
  target_compile_options(${target} PRIVATE ${WARNINGS})
  target_compile_definitions(${target} PRIVATE IATSTUDY_SOURCE_DIR="${repo_root}"
                             IATSTUDY_EXPORT_TOOL="$<TARGET_FILE:iatstudy-export>"
                             IATSTUDY_EXPORT_FAULTS_TOOL="$<TARGET_FILE:iatstudy-export-faults>")
  add_dependencies(${target} iatstudy-export iatstudy-export-faults)
  target_link_libraries(${target} PRIVATE export_core export_files_faults GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target} --gtest_filter=-KilledOrInterrupted.*)
  add_test(NAME ${kill_loop_test} COMMAND ${target} --gtest_filter=KilledOrInterrupted.*)
  set_tests_properties(${kill_loop_test} PROPERTIES TIMEOUT 300)
endfunction()
