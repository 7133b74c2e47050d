# Builds each probe target of probe.cpp in turn (one build at a time in the
# tree): the table's must compile, each other must fail on the type of the
# path it writes, not on anything else.
string(REPLACE "," ";" PROBES "${PROBES}")
foreach(probe IN LISTS PROBES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target outputs_probe_${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(probe STREQUAL "table")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "a write through the table of outputs does not compile:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "a write without its table entry (${probe}) compiles: the writes of sys::FileUtil take a sys::OutputPath")
  elseif(NOT out MATCHES "OutputPath")
    message(FATAL_ERROR "the ${probe} probe fails, but not on the type of its path:\n${out}")
  endif()
endforeach()
