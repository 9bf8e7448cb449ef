# The job composition, the job list and the printer worker.
kestrane_test(TComposition_test driver/TComposition_test.cpp)
kestrane_test(TJobList_test driver/TJobList_test.cpp)
kestrane_test(TPrn_test driver/TPrn_test.cpp)
