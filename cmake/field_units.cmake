# zn_check_field_units(<root> <directories...>)
#
# A header that describes records with ZN_DEFINE_FIELDS(<unit>, ...) needs
# exactly one source that defines ZN_FIELDS_IN_<unit> before including it:
# with none, the descriptions are compiled nowhere; with two, twice. Either
# shows only as a link error at the first program that uses such a record,
# far from its cause, so configuring checks it and names the header.
function(zn_check_field_units root)
  set(files "")
  foreach(d IN LISTS ARGN)
    file(GLOB_RECURSE found RELATIVE ${root} ${root}/${d}/*.h ${root}/${d}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "/testdata/")
  list(SORT files)
  set(units "")
  foreach(f IN LISTS files)
    # The macro's own definition names its parameter, not a unit.
    if(f STREQUAL "libs/base/json/fields.h")
      continue()
    endif()
    file(READ ${root}/${f} text)
    string(FIND "${text}" "ZN_DEFINE_" at)
    if(at GREATER_EQUAL 0)
      # The unit may stand on the next line, or after a macro's line break.
      string(REGEX MATCHALL "ZN_DEFINE_(NESTED_)?FIELDS\\([ \t\r\n\\\\]*[A-Za-z_0-9]+" uses "${text}")
      foreach(u IN LISTS uses)
        string(REGEX REPLACE ".*[( \t\r\n\\\\]([A-Za-z_0-9]+)$" "\\1" unit "${u}")
        list(APPEND units ${unit})
        list(APPEND zn_unit_headers_${unit} ${f})
      endforeach()
    endif()
    file(STRINGS ${root}/${f} defines REGEX "^#define ZN_FIELDS_IN_[A-Za-z_0-9]+ 1")
    foreach(line IN LISTS defines)
      string(REGEX REPLACE "^#define ZN_FIELDS_IN_([A-Za-z_0-9]+) 1.*" "\\1" unit "${line}")
      list(APPEND zn_unit_sources_${unit} ${f})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES units)
  set(problems "")
  foreach(unit IN LISTS units)
    set(headers ${zn_unit_headers_${unit}})
    list(REMOVE_DUPLICATES headers)
    list(JOIN headers ", " header_text)
    list(LENGTH zn_unit_sources_${unit} n)
    if(n EQUAL 0)
      string(APPEND problems "\n  ${header_text}: records of unit ${unit} are described by no source "
             "(add one source that starts with #define ZN_FIELDS_IN_${unit} 1 and includes the header)")
    elseif(n GREATER 1)
      list(JOIN zn_unit_sources_${unit} ", " source_text)
      string(APPEND problems "\n  ${header_text}: records of unit ${unit} are described by ${n} sources "
             "(${source_text}); keep #define ZN_FIELDS_IN_${unit} 1 in one of them")
    endif()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Record descriptions without exactly one defining source:${problems}")
  endif()
endfunction()

# cmake -DZN_ROOT=<dir> -DZN_DIRS=<a;b> -P field_units.cmake checks another tree
# (the check's own test).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zn_check_field_units(${ZN_ROOT} ${ZN_DIRS})
endif()
