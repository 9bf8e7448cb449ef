# Long runs of the real library against virtual printers: the seeded soak, the scale run and
# bad input through the exports. CTest runs short versions; scripts/soak.sh the long ones.
add_library(kestrane_soak STATIC soak/Ledger.cpp)
target_compile_options(kestrane_soak PRIVATE ${KESTRANE_WARNINGS})
target_include_directories(kestrane_soak PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/soak)
target_link_libraries(kestrane_soak PUBLIC kestrane_hostkit)

if(WIN32)
  # A shorter soak of the Windows build under Wine, on native virtual printers: COM1, 3, 5
  # mapped onto serial lines in a prefix of its own, COM2, 4, 6 network printers on loopback.
  wine_printers(wrapper soak "1 3 5" "" "2 4 6")
  kestrane_test(test_soak soak/test_soak.cpp NO_CORE LIBS kestrane_soak DEPENDS native_vprinter
                WRAPPER ${wrapper} ENVIRONMENT KESTRANE_SOAK_SECONDS=10)
else()
  foreach(suite soak scale bad_input)
    kestrane_test(test_${suite} soak/test_${suite}.cpp NO_CORE LIBS kestrane_soak)
  endforeach()
endif()
