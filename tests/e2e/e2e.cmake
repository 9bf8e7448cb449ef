# End-to-end suites: the real library loaded as a host loads it, printing to virtual printers.
# Native: the tests start their virtual printers themselves. Windows: wine-printers.sh starts
# native ones (built beside this build) and maps them as COM ports in a Wine prefix of
# the suite's own, then runs the test program under Wine.
if(WIN32)
  # The library beside the test programs, where LoadLibrary looks.
  add_custom_target(kestrane_beside_tests ALL
                    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Kestrane>
                            ${CMAKE_CURRENT_BINARY_DIR}/
                    DEPENDS Kestrane)
  # Ports with a printer, and ports mapped onto nothing, per suite.
  wine_printers(wine_printing printing "1 2 3 4 5" "9")
  wine_printers(wine_recovery recovery "1 2 3 4" "")
  wine_printers(wine_deadline deadline "1 2 3 4 5" "")
  wine_printers(wine_unload unload "1 2 3 4 6" "5")
  # Network printers: started with --tcp on loopback and named by VASTREL_COMn.
  wine_printers(wine_network network "5" "" "1 2 3 4 6 7 8 9")
  wine_printers(wine_churn churn "1 2 3" "" "4 5 6")
  # The field trace switched on and off: a printer on COM1, COM5 mapped onto nothing.
  wine_printers(wine_trace trace "1" "5")
  foreach(suite printing recovery deadline unload network churn trace)
    kestrane_test(test_e2e_${suite} e2e/test_e2e_${suite}.cpp NO_CORE LIBS kestrane_hostkit
                  DEPENDS native_vprinter WRAPPER ${wine_${suite}})
  endforeach()
  # A slow device open of the test's own: the serial library's CreateFileW import, redirected.
  target_sources(test_e2e_unload PRIVATE e2e/SlowOpen_win32.cpp)
  # Process exit with a printer added, the serial library loaded by the host first or not.
  # exit_order_host_linked imports Vastrel.dll itself, as a host with a display of its own.
  foreach(variant "" _linked)
    add_executable(exit_order_host${variant} e2e/exit_order_host.cpp)
    target_compile_options(exit_order_host${variant} PRIVATE ${KESTRANE_WARNINGS})
    target_link_libraries(exit_order_host${variant} PRIVATE kestrane_hostkit)
  endforeach()
  target_compile_definitions(exit_order_host_linked PRIVATE KESTRANE_EXIT_LINKED)
  target_link_libraries(exit_order_host_linked PRIVATE Vastrel)
  wine_printers(wine_exit_order exit-order "1" "")
  kestrane_test(test_e2e_exit_order e2e/test_e2e_exit_order.cpp NO_CORE LIBS kestrane_hostkit
                DEPENDS native_vprinter exit_order_host exit_order_host_linked
                WRAPPER ${wine_exit_order})
else()
  add_executable(exit_host e2e/exit_host.cpp)
  target_compile_options(exit_host PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(exit_host PRIVATE kestrane_hostkit)
  # Hosts that end the process after taking the serial library in first: by dlopen or
  # LD_PRELOAD (exit_order_host), or linked to both libraries in either order.
  set(serial_library "$<TARGET_SONAME_FILE:Vastrel>")
  foreach(variant "" _vk _kv)
    add_executable(exit_order_host${variant} e2e/exit_order_host.cpp)
    target_compile_options(exit_order_host${variant} PRIVATE ${KESTRANE_WARNINGS})
    target_compile_definitions(exit_order_host${variant} PRIVATE
                               KESTRANE_SERIAL_LIBRARY="${serial_library}")
    add_dependencies(exit_order_host${variant} Vastrel)
  endforeach()
  target_link_libraries(exit_order_host PRIVATE kestrane_hostkit)
  # Kept as linked even though the driver's exports are reached through dlsym.
  foreach(variant _vk _kv)
    target_compile_definitions(exit_order_host${variant} PRIVATE KESTRANE_EXIT_LINKED)
    target_link_options(exit_order_host${variant} PRIVATE -Wl,--no-as-needed)
  endforeach()
  target_link_libraries(exit_order_host_vk PRIVATE Vastrel Kestrane kestrane_hostkit)
  target_link_libraries(exit_order_host_kv PRIVATE Kestrane Vastrel kestrane_hostkit)
  kestrane_test(test_e2e_exit_order e2e/test_e2e_exit_order.cpp NO_CORE LIBS kestrane_hostkit
                DEFINES KESTRANE_EXIT_ORDER_HOST="$<TARGET_FILE:exit_order_host>"
                        KESTRANE_EXIT_ORDER_HOST_VK="$<TARGET_FILE:exit_order_host_vk>"
                        KESTRANE_EXIT_ORDER_HOST_KV="$<TARGET_FILE:exit_order_host_kv>"
                        KESTRANE_SERIAL_LIBRARY="${serial_library}"
                DEPENDS exit_order_host exit_order_host_vk exit_order_host_kv)
  foreach(suite printing recovery deadline unload network churn)
    kestrane_test(test_e2e_${suite} e2e/test_e2e_${suite}.cpp NO_CORE LIBS kestrane_hostkit
                  DEFINES KESTRANE_EXIT_HOST="$<TARGET_FILE:exit_host>" DEPENDS exit_host)
  endforeach()
  # The field trace switched on and off.
  kestrane_test(test_e2e_trace e2e/test_e2e_trace.cpp NO_CORE LIBS kestrane_hostkit)
  # USB printers (FUSE files as /dev/usb/lpN); without FUSE every case says why and is skipped.
  kestrane_test(test_e2e_usb e2e/test_e2e_usb.cpp NO_CORE LIBS kestrane_hostkit)
  # How the driver binds its serial library: a host exporting port functions of its own
  # (ENABLE_EXPORTS: -rdynamic), and a serial library that lacks five of the seven.
  add_library(incomplete_serial MODULE e2e/IncompleteSerial.c)
  kestrane_test(test_e2e_serial_binding e2e/test_e2e_serial_binding.cpp NO_CORE
                LIBS kestrane_hostkit ${CMAKE_DL_LIBS}
                DEFINES KESTRANE_INCOMPLETE_SERIAL="$<TARGET_FILE:incomplete_serial>"
                DEPENDS incomplete_serial)
  set_target_properties(test_e2e_serial_binding PROPERTIES ENABLE_EXPORTS ON)
endif()
if(NOT WIN32)
  # A slow device open of the test's own, which the serial library's open() reaches.
  target_sources(test_e2e_unload PRIVATE e2e/SlowOpen_posix.cpp)
  target_link_options(test_e2e_unload PRIVATE -Wl,--export-dynamic-symbol=open)
  target_link_libraries(test_e2e_unload PRIVATE ${CMAKE_DL_LIBS})
endif()
