# End-to-end suites: the real library loaded as a host loads it, printing to virtual printers.
# Native: the tests start their virtual printers themselves. Windows: wine-printers.sh starts
# native ones (built beside this build) and maps them as COM ports in a Wine prefix of
# the suite's own, then runs the test program under Wine.
set(e2e_suites printing recovery deadline unload)
if(WIN32)
  set(e2e_platform win32)
  # Ports with a printer, and ports mapped onto nothing, per suite.
  set(e2e_printing_ports "1 2 3 4 5")
  set(e2e_printing_missing "9")
  set(e2e_recovery_ports "1 2 3 4")
  set(e2e_recovery_missing "")
  set(e2e_deadline_ports "1 2 3 4 5")
  set(e2e_deadline_missing "")
  set(e2e_unload_ports "1 2 3 4 6")
  set(e2e_unload_missing "5")
  # The library beside the test programs, where LoadLibrary looks.
  add_custom_target(kestrane_beside_tests ALL
                    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Kestrane>
                            ${CMAKE_CURRENT_BINARY_DIR}/
                    DEPENDS Kestrane)
else()
  set(e2e_platform posix)
endif()

if(NOT WIN32)
  add_executable(exit_host e2e/exit_host.cpp)
  target_compile_options(exit_host PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(exit_host PRIVATE kestrane_hostkit)
endif()

foreach(suite ${e2e_suites})
  add_executable(test_e2e_${suite} e2e/test_e2e_${suite}.cpp)
  target_compile_options(test_e2e_${suite} PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(test_e2e_${suite} PRIVATE kestrane_hostkit ${KESTRANE_GTEST})
  if(WIN32)
    add_dependencies(test_e2e_${suite} native_vprinter)
    if(suite STREQUAL "unload")
      target_sources(test_e2e_unload PRIVATE e2e/SlowOpen_win32.cpp)
    endif()
    add_test(NAME test_e2e_${suite}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-printers.sh
                     ${native_vprinter}
                     ${CMAKE_BINARY_DIR}/wineprefix-${suite} "${e2e_${suite}_ports}"
                     "${e2e_${suite}_missing}" -- $<TARGET_FILE:test_e2e_${suite}> --gtest_brief=1)
  else()
    add_test(NAME test_e2e_${suite} COMMAND test_e2e_${suite} --gtest_brief=1)
    if(suite STREQUAL "unload")
      # A slow device open of the test's own, which the serial library's open() reaches.
      target_sources(test_e2e_unload PRIVATE e2e/SlowOpen_posix.cpp)
      target_link_options(test_e2e_unload PRIVATE -Wl,--export-dynamic-symbol=open)
      target_link_libraries(test_e2e_unload PRIVATE ${CMAKE_DL_LIBS})
    endif()
    target_compile_definitions(test_e2e_${suite} PRIVATE KESTRANE_EXIT_HOST="$<TARGET_FILE:exit_host>")
    add_dependencies(test_e2e_${suite} exit_host)
  endif()
  set_tests_properties(test_e2e_${suite} PROPERTIES TIMEOUT 300)
endforeach()
