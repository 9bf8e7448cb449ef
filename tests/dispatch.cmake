# Our thread layer and the owner-thread dispatcher.
kestrane_test(test_thread test_thread.cpp)
kestrane_test(test_dispatch test_dispatch.cpp)
# The real library, loaded and unloaded as a host does.
kestrane_test(test_dispatch_load test_dispatch_load.cpp)
target_compile_definitions(test_dispatch_load PRIVATE KESTRANE_LIBRARY_PATH="$<TARGET_FILE:Kestrane>")
add_dependencies(test_dispatch_load Kestrane)
if(NOT WIN32)
  target_link_libraries(test_dispatch_load PRIVATE ${CMAKE_DL_LIBS})
endif()
