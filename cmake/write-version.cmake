# Writes the build's version into OUTPUT_DIR/iatstudy_version.h (for the
# programs and their version resources) and OUTPUT_DIR/iatstudy_version.txt
# (one line, for scripts), from SOURCE_DIR's VERSION file and git. Run at
# every build (cmake -P); a file is rewritten only when its contents change,
# so an unchanged version rebuilds nothing.
#
# VERSION holds the version the next release will carry (1.2.3). On a commit
# tagged v1.2.3 the version is 1.2.3 (the tag's, should VERSION say
# otherwise); on any other commit it is VERSION's with "-dev+" and the short
# commit hash (1.2.3-dev+1a2b3c4), so a build between releases is never
# taken for one; "-dirty" follows when tracked files have uncommitted
# changes; without git it is 1.2.3-dev and the commit "unknown". The file
# version is 1.2.3.0, its last number the commits since the last tag.
#
# Without a VERSION file (or with one that holds no version) the version is
# `git describe --tags --always --dirty` as before: 1.2.3 on the tag v1.2.3,
# 1.2.3-n-g<hash> n commits after it, the short hash without a tag, and
# "unknown" without git.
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

# VERSION is input: only a plain 1.2.3 is taken.
set(base "")
if(EXISTS ${SOURCE_DIR}/VERSION)
  file(READ ${SOURCE_DIR}/VERSION base_text LIMIT 64)
  string(STRIP "${base_text}" base_text)
  if(base_text MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    set(base "${base_text}")
  else()
    message(WARNING "VERSION holds \"${base_text}\", not a version like 1.2.3; the version is git's alone")
  endif()
endif()
if(base)
  set(since 0)
  if(version MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)(-dirty)?$")
    # On a release tag.
    if(NOT CMAKE_MATCH_1 STREQUAL base)
      message(WARNING "the commit is tagged ${CMAKE_MATCH_1} but VERSION says ${base}; the version is the tag's")
    endif()
  elseif(commit STREQUAL "unknown")
    set(version "${base}-dev")
  else()
    if(version MATCHES "-([0-9]+)-g[0-9a-f]+(-dirty)?$")
      set(since "${CMAKE_MATCH_1}")
    endif()
    string(SUBSTRING "${commit}" 0 7 short)
    set(dirty "")
    if(version MATCHES "-dirty$")
      set(dirty "-dirty")
    endif()
    set(version "${base}-dev+${short}${dirty}")
  endif()
endif()

set(numbers "0,0,0,0")
if(version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(-dev(\\+[0-9a-f]+)?)?(-([0-9]+)-g[0-9a-f]+)?(-dirty)?$")
  if(CMAKE_MATCH_7)
    set(since "${CMAKE_MATCH_7}")
  elseif(NOT since)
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
