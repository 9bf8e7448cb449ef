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
  include(GoogleTest)
endif()

# The exit code of a suite that could not run here; CTest reports it as skipped.
set(KESTRANE_SKIP_CODE 77)

# kestrane_skipped_test(name reason...): registers a suite that cannot be built or run on this
# machine, so that CTest reports it as skipped with the reason instead of not listing it.
function(kestrane_skipped_test name)
  string(JOIN " " reason ${ARGN})
  add_test(NAME ${name}
           COMMAND sh -c "echo '${name} skipped: ${reason}'; exit ${KESTRANE_SKIP_CODE}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${KESTRANE_SKIP_CODE})
endfunction()

# kestrane_test(name sources...
#               [NO_CORE]             do not link the driver's objects
#               [LIBS libs...]        further libraries to link
#               [DEFINES defs...]     compile definitions
#               [DEPENDS targets...]  targets the suite needs built
#               [REQUIRES vars...]    conditions that must hold, else the suite is skipped
#               [WRAPPER cmd...]      runs the program inside cmd (Wine with printers, Xvfb)
#               [TIMEOUT s]           per CTest entry, 300 unless given
#               [ENVIRONMENT vars...] for the run
#               [LOCK resources...]   entries that must not run beside each other)
# One gtest executable, with the test helpers in tests/support. Native builds register every
# case as a CTest test of its own, named Suite.Case; the Windows build registers the program
# as one entry, since every Wine start-up costs about a second.
function(kestrane_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_CORE" "TIMEOUT"
                        "LIBS;DEFINES;DEPENDS;REQUIRES;WRAPPER;ENVIRONMENT;LOCK")
  foreach(condition IN LISTS arg_REQUIRES)
    if(NOT ${condition})
      kestrane_skipped_test(${name} "${condition} is not set (a tool or library it needs is missing)")
      return()
    endif()
  endforeach()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()

  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${KESTRANE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(NOT arg_NO_CORE)
    target_link_libraries(${name} PRIVATE kestrane_core)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS} ${KESTRANE_GTEST})
  if(arg_DEFINES)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE ${KESTRANE_STATIC_RUNTIME})
  endif()

  set(properties TIMEOUT ${arg_TIMEOUT})
  if(arg_LOCK)
    list(APPEND properties RESOURCE_LOCK "${arg_LOCK}")
  endif()

  if(CMAKE_CROSSCOMPILING)
    if(arg_WRAPPER)
      add_test(NAME ${name} COMMAND ${arg_WRAPPER} $<TARGET_FILE:${name}> --gtest_brief=1)
    else()
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    endif()
    set_tests_properties(${name} PROPERTIES ${properties})
    if(arg_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
  else()
    # gtest_discover_tests would split a list-valued property: the environment goes in front
    # of the program instead, for the listing and every case alike.
    if(arg_ENVIRONMENT)
      set(arg_WRAPPER ${CMAKE_COMMAND} -E env ${arg_ENVIRONMENT} ${arg_WRAPPER})
    endif()
    if(arg_WRAPPER)
      # gtest_discover_tests runs the listing and every case inside the target's emulator.
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${arg_WRAPPER}")
    endif()
    # A sanitizer build starts slowly and the machine may be loaded: the listing gets time.
    gtest_discover_tests(${name} EXTRA_ARGS --gtest_brief=1 DISCOVERY_TIMEOUT 120
                         PROPERTIES ${properties})
  endif()
endfunction()
