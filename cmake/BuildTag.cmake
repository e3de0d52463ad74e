# Writes OUT with QEL7T_BUILD_TAG: the checkout's commit as a 7-character short id and
# the commit's time (UTC, HH:MM), so two builds of one commit are byte-equal; outside a
# git checkout, "0000000 00:00". The file is only rewritten when the tag changes.
set(tag "0000000 00:00")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1
            --abbrev=7 "--format=%h %cd" --date=format-local:%H:%M
    OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND out MATCHES "^[0-9a-f]+ [0-9][0-9]:[0-9][0-9]$")
    string(REGEX REPLACE "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])[0-9a-f]* " "\\1 " tag "${out}")
  endif()
endif()
set(content "#pragma once\n#define QEL7T_BUILD_TAG \"${tag}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUT} "${content}")
endif()
