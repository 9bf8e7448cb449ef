list(APPEND KESTRANE_SOURCES common/unitClasses.cpp)
