# What a host developer gets: install rules and the packages CPack makes of them. Only the
# libraries, the header, the export list, the pkg-config file and the integration guide go in;
# no test, tool or virtual printer.
#   Linux:   cmake --install (lib/libKestrane.so.0, lib/libVastrel.so.0, include/kestrane.h,
#            lib/pkgconfig/kestrane.pc, the guide and examples); cpack -G DEB / TGZ
#   Windows: Kestrane.dll, Vastrel.dll, kestrane.h, Kestrane.def, libKestrane.dll.a (mingw-w64),
#            Kestrane.lib (MSVC and clang-cl), README, the guide and the examples, in one
#            folder; cpack -G ZIP
include(GNUInstallDirs)

if(WIN32)
  if(KESTRANE_LLVM_DLLTOOL)
    install(FILES ${CMAKE_BINARY_DIR}/Kestrane.lib DESTINATION .)
  endif()
  install(FILES $<TARGET_FILE:Kestrane> $<TARGET_FILE:Vastrel> $<TARGET_LINKER_FILE:Kestrane>
                ${CMAKE_SOURCE_DIR}/include/kestrane.h ${CMAKE_SOURCE_DIR}/src/Kestrane.def
          DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/release-README.md DESTINATION . RENAME README.md)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/integration.md DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/host.c ${CMAKE_SOURCE_DIR}/examples/host.py
          DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  # Shared objects with a SONAME, as a distribution's loader and packaging expect; the driver
  # finds the serial library beside itself wherever the two are installed.
  set_target_properties(Kestrane Vastrel PROPERTIES VERSION ${PROJECT_VERSION}
                                                    SOVERSION ${PROJECT_VERSION_MAJOR})
  set_target_properties(Kestrane PROPERTIES INSTALL_RPATH "\$ORIGIN")
  install(TARGETS Kestrane Vastrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/include/kestrane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # Written at install time, so that it names the prefix really installed to
  # (cmake --install --prefix, or the package's /usr).
  install(CODE "
    set(KESTRANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(KESTRANE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(KESTRANE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(KESTRANE_PC_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/cmake/kestrane.pc.in\"
                   \"${CMAKE_BINARY_DIR}/kestrane.pc\" @ONLY)
  ")
  install(FILES ${CMAKE_BINARY_DIR}/kestrane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/integration.md ${CMAKE_SOURCE_DIR}/docs/release-README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/examples/host.c ${CMAKE_SOURCE_DIR}/examples/host_glib.c
                ${CMAKE_SOURCE_DIR}/examples/host.py
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME kestrane)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Working out those dependencies, cpack reads each library's type with `file`.
  find_program(KESTRANE_FILE_COMMAND file)
  if(NOT KESTRANE_FILE_COMMAND)
    message(WARNING "no `file` command (Debian package file): cpack cannot make the .deb")
  endif()
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrane <kestrane@localhost>")
endif()

set(CPACK_PACKAGE_NAME Kestrane)
set(CPACK_PACKAGE_VENDOR Kestrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Driver library for TM-U300A kitchen printers (ESC/POS) on serial ports")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)
