# Builds each probe target of probe.cpp in turn (one build at a time in the
# tree): the door's must compile, each other must fail for the reason its
# entry names ("probe|pattern"), not for anything else.
string(REPLACE "," ";" PROBES "${PROBES}")
foreach(entry IN LISTS PROBES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 probe)
  list(GET parts 1 expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target git_run_probe_${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(probe STREQUAL "door")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "a run of git through the door does not compile:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "a git command run outside the door (${probe}) compiles: git runs only through git::Door::Run")
  elseif(NOT out MATCHES "${expect}")
    message(FATAL_ERROR "the ${probe} probe fails, but not because ${expect}:\n${out}")
  endif()
endforeach()
