# The serial link: OpenComPort against a recording fake of the library (both targets), and
# Vastrel itself on pseudo-terminals (native) or on COM ports that Wine maps onto them.
kestrane_test(test_open_com_port test_open_com_port.cpp)

if(WIN32)
  # Test programs import Vastrel.dll, and Windows looks for it beside the program.
  add_custom_target(vastrel_beside_tests ALL
                    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Vastrel>
                            ${CMAKE_CURRENT_BINARY_DIR}/
                    DEPENDS Vastrel)

  # Runs inside serial_wine.sh, which joins COM port pairs with socat before starting it.
  add_executable(test_vastrel_com test_vastrel_com.cpp)
  target_compile_options(test_vastrel_com PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(test_vastrel_com PRIVATE kestrane_core ${KESTRANE_GTEST})
  target_link_options(test_vastrel_com PRIVATE ${KESTRANE_STATIC_RUNTIME})
  add_test(NAME test_vastrel_com
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/serial_wine.sh
                   ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh $<TARGET_FILE:test_vastrel_com>
                   41:42 43:44 --gtest_brief=1)
  set_tests_properties(test_vastrel_com PROPERTIES TIMEOUT 300
                       ENVIRONMENT KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR})

  # Vastrel.ini beside Vastrel.dll; the printer's end is the test's own loopback listener.
  add_executable(test_vastrel_ini test_vastrel_ini_win32.cpp)
  target_compile_options(test_vastrel_ini PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(test_vastrel_ini PRIVATE Vastrel ws2_32 ${KESTRANE_GTEST})
  target_link_options(test_vastrel_ini PRIVATE ${KESTRANE_STATIC_RUNTIME})
  add_test(NAME test_vastrel_ini COMMAND test_vastrel_ini --gtest_brief=1)
  set_tests_properties(test_vastrel_ini PROPERTIES TIMEOUT 120)

  add_test(NAME vastrel_dll_exports
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check_dll_exports.sh $<TARGET_FILE:Vastrel>
                   ${CMAKE_SOURCE_DIR}/vastrel/Vastrel.def)
else()
  kestrane_test(test_vastrel_pty test_vastrel_pty.cpp)
  kestrane_test(test_vastrel_tcp test_vastrel_tcp.cpp)
  target_sources(test_vastrel_tcp PRIVATE ${CMAKE_SOURCE_DIR}/vastrel/PortConfig.cpp
                                         ${CMAKE_SOURCE_DIR}/vastrel/PortConfig_posix.cpp)
  add_test(NAME vastrel_so_exports
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check_so_exports.sh $<TARGET_FILE:Vastrel>
                   ${CMAKE_SOURCE_DIR}/vastrel/Vastrel.map)
endif()
