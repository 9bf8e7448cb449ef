kestrane_test(test_joblist test_joblist.cpp)
kestrane_test(test_worker test_worker.cpp)
