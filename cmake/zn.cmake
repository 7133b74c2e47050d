# zn_library(<name> [DEPS targets...] [PKG pkg-config modules...] [TEST_DEPS targets...])
#
# Builds the directory's *.cpp (except *_test.cpp) as library <name>, and each
# <stem>_test.cpp as the test program <name>_<stem>_test run by CTest. Sources are
# globbed so that adding a file needs no edit here. Includes are rooted at the
# repository top: #include "libs/base/core/error.h". Tests run in their source
# directory, so fixtures are found as testdata/<file>.
function(zn_library name)
  cmake_parse_arguments(ZL "" "" "DEPS;PKG;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  set(pkg_targets "")
  # A source that compiles a header's record descriptions defines
  # ZN_FIELDS_IN_<unit> before it includes the header, which a unity batch
  # may have included already: such a source is compiled on its own.
  if(CMAKE_UNITY_BUILD)
    foreach(s IN LISTS srcs)
      file(STRINGS ${s} fields_unit REGEX "^#define ZN_FIELDS_IN_" LIMIT_COUNT 1)
      if(fields_unit)
        set_source_files_properties(${s} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  # With shared libraries, each library also has <name>_static: an archive
  # of the same objects (nothing compiled twice), built only for a program
  # that links it (zn_static_program).
  set(static_deps "")
  foreach(d IN LISTS ZL_DEPS)
    list(APPEND static_deps "$<IF:$<TARGET_EXISTS:${d}_static>,${d}_static,${d}>")
  endforeach()
  if(srcs)
    # The sanitized test build links its libraries as shared objects: every
    # test program then holds only its own code, not a copy of each library
    # it uses (hundreds of megabytes a program under the sanitizers).
    if(ZN_SHARED_LIBS)
      add_library(${name} SHARED ${srcs})
      if(TARGET zn_lib_pch)
        target_precompile_headers(${name} REUSE_FROM zn_lib_pch)
        # Some packages' flags bring -pthread (which defines _REENTRANT);
        # the header must see the same macros.
        target_compile_options(${name} PRIVATE -pthread)
      endif()
      add_library(${name}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}>)
      target_include_directories(${name}_static PUBLIC ${PROJECT_SOURCE_DIR})
      target_link_libraries(${name}_static PUBLIC ${static_deps} Threads::Threads)
    else()
      add_library(${name} STATIC ${srcs})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ZL_DEPS} Threads::Threads)
    foreach(p IN LISTS ZL_PKG)
      string(MAKE_C_IDENTIFIER "zn_pkg_${p}" var)
      if(NOT TARGET PkgConfig::${var})
        pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${p})
      endif()
      # Private: no public header includes a package's headers, so its
      # include path stays with the target that wraps it.
      target_link_libraries(${name} PRIVATE PkgConfig::${var})
      if(TARGET ${name}_static)
        target_link_libraries(${name}_static PRIVATE PkgConfig::${var})
      endif()
      list(APPEND pkg_targets PkgConfig::${var})
    endforeach()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ZL_DEPS})
    if(ZN_SHARED_LIBS)
      add_library(${name}_static INTERFACE)
      target_include_directories(${name}_static INTERFACE ${PROJECT_SOURCE_DIR})
      target_link_libraries(${name}_static INTERFACE ${static_deps})
    endif()
    # A header-only target's packages are used by its headers, so whoever
    # includes them needs the packages too.
    foreach(p IN LISTS ZL_PKG)
      string(MAKE_C_IDENTIFIER "zn_pkg_${p}" var)
      if(NOT TARGET PkgConfig::${var})
        pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${p})
      endif()
      target_link_libraries(${name} INTERFACE PkgConfig::${var})
      if(TARGET ${name}_static)
        target_link_libraries(${name}_static INTERFACE PkgConfig::${var})
      endif()
    endforeach()
  endif()
  # One test program per *_test.cpp, so that each can be built and run alone.
  if(ZN_TESTS)
    foreach(t IN LISTS tests)
      get_filename_component(stem ${t} NAME_WE)
      set(tname ${name}_${stem})
      add_executable(${tname} ${t})
      # A library's own tests may reach into the package it wraps.
      target_link_libraries(${tname} PRIVATE ${name} ${ZL_TEST_DEPS} ${pkg_targets}
                            GTest::gmock GTest::gtest GTest::gtest_main)
      if(TARGET zn_test_pch)
        target_precompile_headers(${tname} REUSE_FROM zn_test_pch)
        # Some packages' flags bring -pthread (which defines _REENTRANT) to
        # the tests that use them; the header must see the same macros.
        target_compile_options(${tname} PRIVATE -pthread)
      endif()
      # The program is one CTest test that runs all its cases, as it does when
      # started by hand (one case: --gtest_filter). Starting a sanitized
      # program costs up to a few CPU seconds (loading and relocating its
      # shared libraries), so a process per case cost more than the cases.
      add_test(NAME ${tname} COMMAND ${tname} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endforeach()
  endif()
  zn_check_headers(${name} ${name} ${ZL_TEST_DEPS} ${pkg_targets})
endfunction()

# zn_lib_pch(): with ZN_LIB_PCH, the target zn_lib_pch holds the standard
# headers most of the libraries' sources include, precompiled, and each
# library's sources reuse it (zn_library): in the sanitized build they were
# most of what a small source's compile parsed. A source missing one of
# these includes still compiles here; the release half, built without it,
# shows the slip in a source that comes first in its unity batch. The
# libraries take the compile options of the top directory, as this target
# does (a library that adds its own does without the header); g++ refuses a
# header compiled with other options, and the build's -Winvalid-pch then
# fails under ZN_WERROR.
function(zn_lib_pch)
  if(NOT ZN_LIB_PCH)
    return()
  endif()
  zn_pch_host(zn_lib_pch
    <algorithm> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <tuple>
    <type_traits> <utility> <variant> <vector>)
  set_target_properties(zn_lib_pch PROPERTIES POSITION_INDEPENDENT_CODE ${ZN_SHARED_LIBS})
  target_compile_options(zn_lib_pch PRIVATE -pthread)
endfunction()

# zn_pch_host(<target> <headers...>): a target that only compiles <headers>
# as a precompiled header, for other targets to reuse.
function(zn_pch_host target)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// The precompiled header's host: compiles nothing of its own.\n")
  endif()
  add_library(${target} OBJECT ${src})
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# zn_test_pch(): with ZN_TEST_PCH, the target zn_test_pch holds GoogleTest
# as a precompiled header that every test program reuses (zn_library):
# parsing it again was a large part of each test source's compile. Not
# GoogleMock: most tests do without it, and g++ instantiates and emits what
# a precompiled header holds pending in every source that reads it, which
# made a source that never used GoogleMock a third slower to compile than
# with no precompiled header at all.
# The test programs take the compile options of the top directory, as this
# target does; g++ refuses a header compiled with other options, and the
# build's -Winvalid-pch then fails under ZN_WERROR rather than going slow.
function(zn_test_pch)
  if(NOT ZN_TESTS OR NOT ZN_TEST_PCH)
    return()
  endif()
  zn_pch_host(zn_test_pch <gtest/gtest.h>)
  target_link_libraries(zn_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_compile_options(zn_test_pch PRIVATE -pthread)
endfunction()

# zn_check_headers(<name> <targets...>): with ZN_HEADER_CHECK, compiles each
# *.h of the current directory alone, in a generated source that includes
# nothing else, with the include paths and definitions of <targets> (the
# folder's own library and what its tests use). A header that compiles only
# after what its readers happen to include first then fails the build where
# it stands, not in the next reader that includes it in another order.
#
# A header whose own source (<stem>.cpp, compiled alone: not in a unity
# build) opens with its include, nothing but comments before it, is
# compiled alone by that source already, with no more than the library's
# own include paths; it gets no generated source. Most headers are such,
# and each generated source cost seconds of parsing.
function(zn_check_headers name)
  if(NOT ZN_HEADER_CHECK)
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT headers)
    return()
  endif()
  set(own_srcs "")
  if(TARGET ${ARGV1} AND NOT CMAKE_UNITY_BUILD)
    get_target_property(type ${ARGV1} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own_srcs ${ARGV1} SOURCES)
    endif()
  endif()
  set(check_srcs "")
  foreach(h IN LISTS headers)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
    get_filename_component(stem ${h} NAME_WE)
    set(own ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
    if(own IN_LIST own_srcs)
      file(READ ${own} head LIMIT 8192)
      # Leading blank lines and // comments, then the include on its own line.
      string(REGEX REPLACE "([][.+*?()^$|\\])" "\\\\\\1" rel_re "${rel}")
      if(head MATCHES "^([ \t]*(//[^\n]*)?\n)*#include \"${rel_re}\"\n")
        continue()
      endif()
    endif()
    set(src ${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp)
    set(text "#include \"${rel}\"\n")
    # Written only when it changes, so configuring again compiles nothing.
    set(old "")
    if(EXISTS ${src})
      file(READ ${src} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${src} "${text}")
    endif()
    list(APPEND check_srcs ${src})
  endforeach()
  if(NOT check_srcs)
    return()
  endif()
  add_library(${name}_header_check OBJECT ${check_srcs})
  target_link_libraries(${name}_header_check PRIVATE ${ARGN} GTest::gmock GTest::gtest)
  # Nothing links these objects: no instrumentation or debug information.
  target_compile_options(${name}_header_check PRIVATE -fno-sanitize=all -g0)
endfunction()

# zn_pointer_checks(<target>): the sanitized build's null and alignment
# checks, which the build leaves out elsewhere (CMakeLists.txt), for a
# library that lays out memory by hand, where a misaligned object is a fault
# only that check finds.
function(zn_pointer_checks target)
  if(ZN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=null,alignment)
    set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# zn_compile_probes(<test> SOURCE <file> RULE <text> PROBES <probe|pattern>...):
# a rule held by a type, and the test that holds it. Each probe is <file>
# compiled alone with ZN_<TEST>_<probe> defined; the first keeps the rule and
# must compile, each other breaks it and must fail with a message matching
# its pattern (which holds no comma). Checked only, never linked or run: no
# code is generated.
function(zn_compile_probes test)
  if(NOT ZN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ZP "" "SOURCE;RULE" "PROBES" ${ARGN})
  string(TOUPPER "${test}" macro)
  foreach(entry IN LISTS ZP_PROBES)
    string(REGEX REPLACE "\\|.*" "" probe "${entry}")
    add_library(${test}_${probe} OBJECT EXCLUDE_FROM_ALL ${ZP_SOURCE})
    target_include_directories(${test}_${probe} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${test}_${probe} PRIVATE ZN_${macro}_${probe})
    target_compile_options(${test}_${probe} PRIVATE -fsyntax-only -fno-sanitize=all -g0)
  endforeach()
  list(JOIN ZP_PROBES "," entries)
  add_test(NAME ${test}_check
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${test} "-DRULE=${ZP_RULE}"
                   "-DPROBES=${entries}" -P ${PROJECT_SOURCE_DIR}/cmake/compile_probes.cmake)
endfunction()

# zn_static_program(<target> <libraries...>): links a program against the
# given libraries. With shared libraries (the sanitized test build) it links
# their static archives into a position-dependent program instead: a program
# that the end-to-end tests start again and again then starts without the
# loader relocating millions of pointers in the sanitizers' data of every
# library, which took about a CPU second a start.
function(zn_static_program target)
  if(ZN_SHARED_LIBS)
    list(TRANSFORM ARGN APPEND _static)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# zn_benchmark(<name> SOURCES ... DEPS ...): a Google Benchmark program; built, never run by CTest.
function(zn_benchmark name)
  cmake_parse_arguments(ZB "" "" "SOURCES;DEPS" ${ARGN})
  if(ZN_BENCH)
    add_executable(${name} ${ZB_SOURCES})
    target_link_libraries(${name} PRIVATE ${ZB_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()

# zn_embed_tree(<target> <name> <folder>): compiles every file under <folder>
# (relative to the current source directory) into a generated source added
# to <target>, which defines `const base::embed::FS& zn_embed_<name>()`
# (declare it with ZN_EMBEDDED_TREE(<name>) from libs/base/os/embed.h). The
# source is written at configure time; a changed, added or removed file
# makes the build configure again, and the source is rewritten only when
# its content changes. Every file is kept, dotfiles included (templates
# have them); empty folders are not.
function(zn_embed_tree target name folder)
  get_filename_component(dir "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/zn_embed_${name}.cpp")
  set(body "// Generated by zn_embed_tree from ${folder}; do not edit.\n#include \"libs/base/os/embed.h\"\n\nnamespace {\n")
  set(entries "")
  set(i 0)
  foreach(f IN LISTS files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/${f}")
    file(READ "${dir}/${f}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],))" "\\1\n" bytes "${bytes}")
    string(APPEND body "const unsigned char d${i}[] = {\n${bytes}0};\n")
    string(REPLACE "\\" "\\\\" cpath "${f}")
    string(REPLACE "\"" "\\\"" cpath "${cpath}")
    string(APPEND entries "    {\"${cpath}\", {reinterpret_cast<const char*>(d${i}), ${size}}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND body "const base::embed::File kFiles[] = {\n${entries}    {{}, {}}};\n\n}  // namespace\n\n")
  string(APPEND body "const base::embed::FS& zn_embed_${name}() {\n  static const base::embed::FS fs(kFiles, ${i});\n  return fs;\n}\n")
  file(WRITE "${out}.tmp" "${body}")
  configure_file("${out}.tmp" "${out}" COPYONLY)
  target_sources(${target} PRIVATE "${out}")
  if(NOT target STREQUAL "base_os")
    target_link_libraries(${target} PRIVATE base_os)
    if(TARGET ${target}_static)
      target_link_libraries(${target}_static PRIVATE base_os_static)
    endif()
  endif()
endfunction()
