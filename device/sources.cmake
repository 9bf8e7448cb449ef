list(APPEND KESTRANE_SOURCES device/unitPrnDevice.cpp)
