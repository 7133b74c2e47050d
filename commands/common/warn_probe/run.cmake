# Builds each probe target of probe.cpp in turn (one build at a time in the
# tree): the reporter's must compile, each other must fail on what refuses
# it (the access of Warn; for a report at the warning level, the level),
# not on anything else.
string(REPLACE "," ";" PROBES "${PROBES}")
foreach(probe IN LISTS PROBES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target warn_probe_${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(probe STREQUAL "reporter")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the reporter's warning does not compile:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "the ${probe} probe compiles: warnings must go through cmdcommon::Reporter::Warn")
  elseif(probe STREQUAL "report_level")
    if(NOT out MATCHES "AWarningGoesThroughReporterWarn")
      message(FATAL_ERROR "the ${probe} probe fails, but not on the warning level:\n${out}")
    endif()
  elseif(NOT out MATCHES "Warn[^\n]*protected")
    message(FATAL_ERROR "the ${probe} probe fails, but not on the access of Warn:\n${out}")
  endif()
endforeach()
