# The field trace's own rules, on the trace alone.
kestrane_test(Trace_test trace/Trace_test.cpp)
