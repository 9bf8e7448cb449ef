# GoogleTest and kestrane_test(), for every folder that has suites (tests/, tools/vprinter/).
if(CMAKE_CROSSCOMPILING)
  # GoogleTest from its sources, built with the mingw toolchain.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(KESTRANE_GTEST gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(KESTRANE_GTEST GTest::gtest GTest::gtest_main)
endif()

# kestrane_test(name sources...): one gtest executable on the driver's objects, run by CTest
# (under Wine when cross).
function(kestrane_test name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${KESTRANE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE kestrane_core ${KESTRANE_GTEST})
  if(WIN32)
    target_link_options(${name} PRIVATE ${KESTRANE_STATIC_RUNTIME})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
