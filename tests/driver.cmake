kestrane_test(test_joblist test_joblist.cpp)
