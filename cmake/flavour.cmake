# Splits `sources` by whether a file reads the build flavour: a file whose
# text matches `pattern` goes to the list named `flavoured`, every other one
# to `common`. The includes decide, so configuring runs again when a source
# changes.
function(split_by_flavour pattern flavoured common)
  set(with "")
  set(without "")
  foreach(source ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    if(text MATCHES "${pattern}")
      list(APPEND with ${source})
    else()
      list(APPEND without ${source})
    endif()
  endforeach()
  set(${flavoured} ${with} PARENT_SCOPE)
  set(${common} ${without} PARENT_SCOPE)
endfunction()
