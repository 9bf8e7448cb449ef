# Our thread layer.
kestrane_test(Thread_test rtl/Thread_test.cpp)
