list(APPEND KESTRANE_SOURCES common/unitClasses.cpp)
list(APPEND KESTRANE_SOURCES common/unitDLLSync.cpp common/unitDLLSync_${KESTRANE_PLATFORM}.cpp)
