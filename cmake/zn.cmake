# zn_library(<name> [DEPS targets...] [PKG pkg-config modules...] [TEST_DEPS targets...])
#
# Builds the directory's *.cpp (except *_test.cpp) as library <name>, and each
# <stem>_test.cpp as the test program <name>_<stem>_test run by CTest. Sources are
# globbed so that adding a file needs no edit here. Includes are rooted at the
# repository top: #include "libs/base/error.h". Tests run in their source
# directory, so fixtures are found as testdata/<file>.
function(zn_library name)
  cmake_parse_arguments(ZL "" "" "DEPS;PKG;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ZL_DEPS} Threads::Threads)
    foreach(p IN LISTS ZL_PKG)
      string(MAKE_C_IDENTIFIER "zn_pkg_${p}" var)
      if(NOT TARGET PkgConfig::${var})
        pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${p})
      endif()
      target_link_libraries(${name} PUBLIC PkgConfig::${var})
    endforeach()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ZL_DEPS})
  endif()
  # One test program per *_test.cpp, so that each can be built and run alone.
  if(ZN_TESTS)
    foreach(t IN LISTS tests)
      get_filename_component(stem ${t} NAME_WE)
      set(tname ${name}_${stem})
      add_executable(${tname} ${t})
      target_link_libraries(${tname} PRIVATE ${name} ${ZL_TEST_DEPS}
                            GTest::gmock GTest::gtest GTest::gtest_main)
      gtest_discover_tests(${tname} DISCOVERY_MODE PRE_TEST
                           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endforeach()
  endif()
endfunction()

# zn_benchmark(<name> SOURCES ... DEPS ...): a Google Benchmark program; built, never run by CTest.
function(zn_benchmark name)
  cmake_parse_arguments(ZB "" "" "SOURCES;DEPS" ${ARGN})
  if(ZN_BENCH)
    add_executable(${name} ${ZB_SOURCES})
    target_link_libraries(${name} PRIVATE ${ZB_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()
