# The field trace: its own rules on the trace alone, and the real library with it switched
# on and off (native; the library is loaded with dlopen as a host loads it).
kestrane_test(test_trace trace/test_trace.cpp)
if(NOT WIN32)
  add_executable(test_e2e_trace trace/test_e2e_trace.cpp)
  target_compile_options(test_e2e_trace PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(test_e2e_trace PRIVATE kestrane_e2e ${KESTRANE_GTEST})
  add_test(NAME test_e2e_trace COMMAND test_e2e_trace --gtest_brief=1)
  set_tests_properties(test_e2e_trace PROPERTIES TIMEOUT 300)
endif()
