# The field trace: its own rules on the trace alone, and the real library with it switched
# on and off, loaded as a host loads it (under Wine for the Windows build, on a native virtual
# printer mapped as COM1, with COM5 mapped onto nothing).
kestrane_test(test_trace trace/test_trace.cpp)
if(WIN32)
  wine_printers(wrapper trace "1" "5")
  kestrane_test(test_e2e_trace trace/test_e2e_trace.cpp NO_CORE LIBS kestrane_hostkit
                DEPENDS native_vprinter WRAPPER ${wrapper})
else()
  kestrane_test(test_e2e_trace trace/test_e2e_trace.cpp NO_CORE LIBS kestrane_hostkit)
endif()
