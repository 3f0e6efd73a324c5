# Renders the manual page with man's warnings on and fails on any warning, and
# on any option that `tripart --help` lists but the page does not document.
#   cmake -DMAN=... -DPAGE=... -DPROGRAM=... -P man_page_check.cmake
foreach(var MAN PAGE PROGRAM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page_check: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=200 ${MAN} --warnings -l ${PAGE}
                OUTPUT_VARIABLE page ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE} exited ${status}:\n${warnings}")
endif()

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited ${status}")
endif()
string(REGEX MATCHALL "(^|[ ,])-(-[a-z][a-z-]*|[a-z])" options "${help}")
list(TRANSFORM options REPLACE "^[ ,]" "")
list(REMOVE_DUPLICATES options)
list(LENGTH options listed)
if(listed LESS 2)
  message(FATAL_ERROR "found no options in the output of ${PROGRAM} --help")
endif()
foreach(option IN LISTS options)
  string(FIND "${page}" "${option}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page does not document ${option}")
  endif()
endforeach()
