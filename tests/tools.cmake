# The virtual printer's suites, and the controller that any native suite can drive it with:
# link kestrane_vprinter_support and include "VirtualPrinter.h" / "SerialClient.h".
if(NOT WIN32 AND TARGET kestrane-vprinter)
  add_library(kestrane_vprinter_support STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/support/VirtualPrinter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/SerialClient.cpp)
  target_include_directories(kestrane_vprinter_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_compile_options(kestrane_vprinter_support PRIVATE ${KESTRANE_WARNINGS})
  target_compile_definitions(kestrane_vprinter_support
    PRIVATE KESTRANE_VPRINTER_PATH="$<TARGET_FILE:kestrane-vprinter>")
  target_link_libraries(kestrane_vprinter_support PUBLIC Threads::Threads)
  # Whoever drives the printer needs it built.
  add_dependencies(kestrane_vprinter_support kestrane-vprinter)

  set(vprinter_tests ${CMAKE_SOURCE_DIR}/tools/tests)
  kestrane_test(test_vprinter_decoder ${vprinter_tests}/test_vprinter_decoder.cpp)
  target_link_libraries(test_vprinter_decoder PRIVATE kestrane_vprinter_core)
  kestrane_test(test_vprinter_core ${vprinter_tests}/test_vprinter_core.cpp)
  target_link_libraries(test_vprinter_core PRIVATE kestrane_vprinter_core)
  kestrane_test(test_vprinter_picture ${vprinter_tests}/test_vprinter_picture.cpp
                ${CMAKE_SOURCE_DIR}/tools/vprinter/SanitizerSuppressions.cpp)
  target_link_libraries(test_vprinter_picture PRIVATE kestrane_vprinter_picture)
  kestrane_test(test_vprinter_pty ${vprinter_tests}/test_vprinter_pty.cpp)
  target_link_libraries(test_vprinter_pty PRIVATE kestrane_vprinter_support)
endif()
