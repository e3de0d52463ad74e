# Draws the faceplate pictures again into WORK and checks that every output equals what
# the build embedded (BUILT): the artwork must come out byte for byte the same every run.
execute_process(COMMAND ${ART} ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qel7t-faceplate-art failed: ${rc}")
endif()
foreach(f faceplate_art.bin qel7t/faceplate_art.h)
  file(SHA256 ${BUILT}/${f} built)
  file(SHA256 ${WORK}/${f} again)
  if(NOT built STREQUAL again)
    message(FATAL_ERROR "${f} differs between two runs")
  endif()
endforeach()
