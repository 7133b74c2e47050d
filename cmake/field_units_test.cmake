# Runs the record-description check on small trees: one unit described
# once passes; a unit no source describes and a unit two sources describe
# fail, naming the header.
set(work ${CMAKE_CURRENT_BINARY_DIR}/field_units_test)
file(REMOVE_RECURSE ${work})

function(check name expect_ok expect_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DZN_ROOT=${work}/${name} -DZN_DIRS=lib
                  -P ${CMAKE_CURRENT_LIST_DIR}/field_units.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed:\n${out}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed")
  endif()
  if(expect_text)
    string(FIND "${out}" "${expect_text}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${name}: the output lacks \"${expect_text}\":\n${out}")
    endif()
  endif()
endfunction()

set(header "struct A { ZN_DECLARE_FIELDS(); };\nZN_DEFINE_FIELDS(\n    lib_recs, A, ZN_FIELD(x, \"json:x\"))\n")
set(source "#define ZN_FIELDS_IN_lib_recs 1\n#include \"lib/recs.h\"\n")
# A mention in a comment is not a definition.
set(comment "//   #define ZN_FIELDS_IN_lib_recs 1\n")

file(WRITE ${work}/once/lib/recs.h "${header}")
file(WRITE ${work}/once/lib/recs_fields.cpp "${source}")
file(WRITE ${work}/once/lib/other.cpp "${comment}#include \"lib/recs.h\"\n")
check(once TRUE "")

file(WRITE ${work}/none/lib/recs.h "${header}")
file(WRITE ${work}/none/lib/other.cpp "${comment}")
check(none FALSE "lib/recs.h: records of unit lib_recs are described by no source")

file(WRITE ${work}/twice/lib/recs.h "${header}")
file(WRITE ${work}/twice/lib/a.cpp "${source}")
file(WRITE ${work}/twice/lib/b.cpp "${source}")
check(twice FALSE "lib/recs.h: records of unit lib_recs are described by 2 sources (lib/a.cpp, lib/b.cpp)")
file(REMOVE_RECURSE ${work})
