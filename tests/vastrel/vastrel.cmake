# The serial library itself (tests/vastrel/, one suite per file of vastrel/src it tests,
# named after it): the contract on pseudo-terminals (native) or on COM ports that Wine maps onto them,
# the printer's end of the line chosen per build (vastrel/TPrinterEnd_*.cpp). Suites of the
# library's internals compile the files they test and name vastrel/src themselves; the rest
# see the public header only.
set(p ${KESTRANE_PLATFORM})
set(vastrel_src ${CMAKE_SOURCE_DIR}/vastrel/src)
set(vastrel_suite vastrel/Vastrel_test.cpp vastrel/Vastrel_test_${p}.cpp vastrel/TPrinterEnd_${p}.cpp)
if(WIN32)
  # Test programs import Vastrel.dll, and Windows looks for it beside the program.
  add_custom_target(vastrel_beside_tests ALL
                    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Vastrel>
                            ${CMAKE_CURRENT_BINARY_DIR}/
                    DEPENDS Vastrel)
  # serial_wine.sh joins COM port pairs with socat before it starts the program.
  kestrane_test(Vastrel_test ${vastrel_suite}
                WRAPPER bash ${CMAKE_CURRENT_SOURCE_DIR}/support/serial_wine.sh
                        ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh 41:42 43:44
                LIBS ws2_32
                ENVIRONMENT KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR})

  # Vastrel.ini beside Vastrel.dll; the printer's end is the test's own loopback listener.
  kestrane_test(PortConfig_test_win32 vastrel/PortConfig_test_win32.cpp NO_CORE
                LIBS Vastrel WindowsApi ws2_32 TIMEOUT 120)

  add_test(NAME vastrel_dll_exports
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check_dll_exports.sh $<TARGET_FILE:Vastrel>
                   ${CMAKE_SOURCE_DIR}/vastrel/Vastrel.def)
else()
  # The driver's objects in a test program open the serial library beside that program, as
  # the driver's library does beside itself.
  add_custom_target(vastrel_beside_tests ALL
                    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_SONAME_FILE:Vastrel>
                            ${CMAKE_CURRENT_BINARY_DIR}/$<TARGET_SONAME_FILE_NAME:Vastrel>
                    DEPENDS Vastrel)
  kestrane_test(Vastrel_test ${vastrel_suite})
  kestrane_test(TTcpDevice_test vastrel/TTcpDevice_test.cpp)
  kestrane_test(PortConfig_test vastrel/PortConfig_test.cpp ${vastrel_src}/PortConfig.cpp
                ${vastrel_src}/PortConfig_posix.cpp ${vastrel_src}/UsbQuery.cpp NO_CORE)
  target_include_directories(PortConfig_test PRIVATE ${vastrel_src})
  # Finding USB printers by what they are, on a fake sysfs tree (no device, no FUSE).
  kestrane_test(UsbQuery_test vastrel/UsbQuery_test.cpp ${vastrel_src}/UsbQuery.cpp NO_CORE)
  target_include_directories(UsbQuery_test PRIVATE ${vastrel_src})
  # The USB printer device against virtual USB printers (FUSE); skipped, saying why, without.
  kestrane_test(TUsbDevice_test vastrel/TUsbDevice_test.cpp LIBS kestrane_hostkit)
  add_test(NAME vastrel_so_exports
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check_so_exports.sh $<TARGET_FILE:Vastrel>
                   ${CMAKE_SOURCE_DIR}/vastrel/Vastrel.map)
endif()
