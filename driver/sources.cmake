list(APPEND KESTRANE_SOURCES driver/JobComposition.cpp driver/JobQueue.cpp driver/TJobList.cpp driver/HostCallback.cpp driver/PrinterTable.cpp driver/TPrn.cpp driver/Registration.cpp)
