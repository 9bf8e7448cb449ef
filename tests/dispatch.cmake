# Our thread layer and the owner-thread dispatcher.
kestrane_test(test_thread test_thread.cpp)
kestrane_test(test_dispatch test_dispatch.cpp)
# The real library, loaded and unloaded as a host does.
kestrane_test(test_dispatch_load test_dispatch_load.cpp LIBS ${CMAKE_DL_LIBS} DEPENDS Kestrane
              DEFINES KESTRANE_LIBRARY_PATH="$<TARGET_FILE:Kestrane>")
