list(APPEND KESTRANE_SOURCES driver/JobComposition.cpp)
