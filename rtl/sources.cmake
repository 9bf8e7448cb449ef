list(APPEND KESTRANE_SOURCES rtl/Tick.cpp rtl/Tick_${KESTRANE_PLATFORM}.cpp)
list(APPEND KESTRANE_SOURCES rtl/Sync_${KESTRANE_PLATFORM}.cpp rtl/Thread.cpp
     rtl/Thread_${KESTRANE_PLATFORM}.cpp)
if(WIN32)
  list(APPEND KESTRANE_SOURCES rtl/ThreadExit_win32.cpp)
endif()
