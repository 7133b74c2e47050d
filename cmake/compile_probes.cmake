# The runner of zn_compile_probes (zn.cmake): builds each probe target in
# turn, one build at a time in the tree. The first probe must compile; each
# other must fail, and fail on what the rule refuses (its entry's pattern),
# not on anything else, so that a probe broken by an unrelated change does
# not pass for the rule.
#   BUILD_DIR  the build tree
#   PREFIX     the probe targets' prefix (<PREFIX>_<probe>)
#   RULE       the rule, for the message when a probe compiles that must not
#   PROBES     "probe|pattern" entries, separated by commas (so a pattern
#              holds no comma)
string(REPLACE "," ";" entries "${PROBES}")
set(first TRUE)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} probe)
  math(EXPR rest "${bar} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PREFIX}_${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(first)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the ${probe} probe, which keeps the rule, does not compile:\n${out}")
    endif()
    set(first FALSE)
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "the ${probe} probe compiles: ${RULE}")
  elseif(NOT out MATCHES "${expect}")
    message(FATAL_ERROR "the ${probe} probe fails, but not on ${expect}:\n${out}")
  endif()
endforeach()
