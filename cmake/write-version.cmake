# Writes the build's version into OUTPUT_DIR/iatstudy_version.h (for the
# programs and their version resources) and OUTPUT_DIR/iatstudy_version.txt
# (one line, for scripts), from `git describe --tags --always --dirty` of
# SOURCE_DIR. Run at every build (cmake -P); a file is rewritten only when its
# contents change, so an unchanged version rebuilds nothing.
#
# Without git, or outside a git clone, the version and commit are "unknown".
# A tag v1.2.3 gives the version 1.2.3 and the file version 1.2.3.0; n
# commits after it 1.2.3-n-g<hash> and 1.2.3.n; without any tag the version
# is the short commit hash and the file version 0.0.0.0.
cmake_minimum_required(VERSION 3.21)

set(version "unknown")
set(commit "unknown")
find_program(GIT_COMMAND git)
if(GIT_COMMAND)
  execute_process(COMMAND ${GIT_COMMAND} -C ${SOURCE_DIR} describe --tags --always --dirty
                  OUTPUT_VARIABLE described RESULT_VARIABLE described_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_COMMAND} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(described_status EQUAL 0 AND head_status EQUAL 0 AND described AND head)
    string(REGEX REPLACE "^v([0-9])" "\\1" version "${described}")
    set(commit "${head}")
  endif()
endif()

set(numbers "0,0,0,0")
if(version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(-([0-9]+)-g[0-9a-f]+)?(-dirty)?$")
  set(since "${CMAKE_MATCH_5}")
  if(NOT since)
    set(since 0)
  endif()
  set(numbers "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${since}")
endif()

set(header "// Written by cmake/write-version.cmake at build time.
#pragma once
#define IATSTUDY_VERSION \"${version}\"
#define IATSTUDY_COMMIT \"${commit}\"
#define IATSTUDY_VERSION_NUMBERS ${numbers}
#define IATSTUDY_PRODUCT_VERSION \"${version} (commit ${commit})\"
")

function(write_if_changed path contents)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL contents)
      return()
    endif()
  endif()
  file(WRITE ${path} "${contents}")
endfunction()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
write_if_changed(${OUTPUT_DIR}/iatstudy_version.h "${header}")
write_if_changed(${OUTPUT_DIR}/iatstudy_version.txt "${version}\n")
