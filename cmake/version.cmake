# The build's version, refreshed at every build: the target iatstudy_version
# writes ${IATSTUDY_VERSION_DIR}/iatstudy_version.h (see write-version.cmake).
# Programs that show their version depend on it and include that folder.
set(IATSTUDY_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(iatstudy_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/..
          -DOUTPUT_DIR=${IATSTUDY_VERSION_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/write-version.cmake
  BYPRODUCTS ${IATSTUDY_VERSION_DIR}/iatstudy_version.h ${IATSTUDY_VERSION_DIR}/iatstudy_version.txt
  COMMENT "Version from git describe"
  VERBATIM)

# target gets the version header; program is one of lab, field, export,
# check and picks the program's texts in src/version/version_info.rc.
function(use_version target program)
  add_dependencies(${target} iatstudy_version)
  target_include_directories(${target} PRIVATE ${IATSTUDY_VERSION_DIR})
  string(TOUPPER ${program} upper)
  target_compile_definitions(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:IATSTUDY_PROGRAM_${upper}>)
endfunction()
