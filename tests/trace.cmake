# The field trace: its own rules on the trace alone, and the real library with it switched
# on and off, loaded as a host loads it (under Wine for the Windows build, on a native virtual
# printer mapped as COM1, with COM5 mapped onto nothing).
kestrane_test(test_trace trace/test_trace.cpp)
add_executable(test_e2e_trace trace/test_e2e_trace.cpp)
target_compile_options(test_e2e_trace PRIVATE ${KESTRANE_WARNINGS})
target_link_libraries(test_e2e_trace PRIVATE kestrane_hostkit ${KESTRANE_GTEST})
if(WIN32)
  add_dependencies(test_e2e_trace native_vprinter)
  add_test(NAME test_e2e_trace
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-printers.sh ${native_vprinter}
                   ${CMAKE_BINARY_DIR}/wineprefix-trace "1" "5"
                   -- $<TARGET_FILE:test_e2e_trace> --gtest_brief=1)
else()
  add_test(NAME test_e2e_trace COMMAND test_e2e_trace --gtest_brief=1)
endif()
set_tests_properties(test_e2e_trace PROPERTIES TIMEOUT 300)
