# Long runs of the real library against virtual printers: the seeded soak, the scale run and
# bad input through the exports. CTest runs short versions; scripts/soak.sh the long ones.
if(NOT WIN32)
  add_library(kestrane_soak STATIC soak/Ledger.cpp)
  target_compile_options(kestrane_soak PRIVATE ${KESTRANE_WARNINGS})
  target_include_directories(kestrane_soak PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/soak)
  target_link_libraries(kestrane_soak PUBLIC kestrane_hostkit)
  foreach(suite soak scale bad_input)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/soak/test_${suite}.cpp)
      add_executable(test_${suite} soak/test_${suite}.cpp)
      target_compile_options(test_${suite} PRIVATE ${KESTRANE_WARNINGS})
      target_link_libraries(test_${suite} PRIVATE kestrane_soak ${KESTRANE_GTEST})
      add_test(NAME test_${suite} COMMAND test_${suite} --gtest_brief=1)
      set_tests_properties(test_${suite} PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endif()

# A shorter soak of the Windows build under Wine, on native virtual printers: COM1, 3, 5 mapped
# onto serial lines in a prefix of its own, COM2, 4, 6 network printers on loopback TCP (see
# support/wine-printers.sh).
if(WIN32)
  add_library(kestrane_soak STATIC soak/Ledger.cpp)
  target_compile_options(kestrane_soak PRIVATE ${KESTRANE_WARNINGS})
  target_include_directories(kestrane_soak PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/soak)
  target_link_libraries(kestrane_soak PUBLIC kestrane_hostkit)
  add_executable(test_soak soak/test_soak.cpp)
  target_compile_options(test_soak PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(test_soak PRIVATE kestrane_soak ${KESTRANE_GTEST})
  add_dependencies(test_soak native_vprinter)
  add_test(NAME test_soak
           COMMAND ${CMAKE_COMMAND} -E env "KESTRANE_TCP_PORTS=2 4 6"
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-printers.sh ${native_vprinter}
                   ${CMAKE_BINARY_DIR}/wineprefix-soak "1 3 5" "" --
                   $<TARGET_FILE:test_soak> --gtest_brief=1)
  set_tests_properties(test_soak PROPERTIES TIMEOUT 300 ENVIRONMENT "KESTRANE_SOAK_SECONDS=10")
endif()
