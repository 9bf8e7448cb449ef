list(APPEND KESTRANE_SOURCES device/unitPrnDevice.cpp)
list(APPEND KESTRANE_SOURCES device/OpenComPort.cpp device/LineSettings_${KESTRANE_PLATFORM}.cpp)
