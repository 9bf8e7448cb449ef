# What a host developer and a technician get: install rules and the packages CPack makes of
# them, in three parts (components):
#   runtime  the two libraries and the dialog module          (Debian: libkestrane0)
#   dev      header, .so links, kestrane.pc, CMake package,
#            the guide and the examples                        (Debian: libkestrane-dev)
#   tools    kestrane-test and the virtual printer, man pages  (Debian: kestrane-tools)
#   Linux:   cmake --install; cpack -G DEB (one .deb per part) / TGZ (everything, relocatable)
#   Windows: Kestrane.dll, Vastrel.dll, kestrane.h, Kestrane.def, libKestrane.dll.a (mingw-w64),
#            Kestrane.lib (MSVC and clang-cl), the CMake package, README, the guide and the
#            examples, in one folder; cpack -G ZIP (-win32.zip, and -win64.zip from the 64-bit
#            build)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESTRANE_MAINTAINER "Kestrane <kestrane@localhost>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")

# The CMake package finds everything relative to its own folder, so an unpacked zip or tarball
# works wherever it lies. KESTRANE_CONFIG_TO_PREFIX: from that folder up to the tree's top.
if(WIN32)
  set(KESTRANE_CONFIG_DIR cmake)
  set(KESTRANE_CONFIG_TO_PREFIX "..")
  set(KESTRANE_CONFIG_INCLUDEDIR ".")
  set(KESTRANE_CONFIG_LIBRARY "Kestrane.dll")
  set(KESTRANE_CONFIG_IMPLIB "libKestrane.dll.a")
  set(KESTRANE_CONFIG_MSVC_IMPLIB "Kestrane.lib")
  set(KESTRANE_CONFIG_SERIAL_LIBRARY "Vastrel.dll")
else()
  set(KESTRANE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrane)
  file(RELATIVE_PATH KESTRANE_CONFIG_TO_PREFIX /prefix/${KESTRANE_CONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" KESTRANE_CONFIG_TO_PREFIX "${KESTRANE_CONFIG_TO_PREFIX}")
  set(KESTRANE_CONFIG_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(KESTRANE_CONFIG_LIBRARY "${CMAKE_INSTALL_LIBDIR}/libKestrane.so.${PROJECT_VERSION_MAJOR}")
  set(KESTRANE_CONFIG_IMPLIB "")
  set(KESTRANE_CONFIG_MSVC_IMPLIB "")
  set(KESTRANE_CONFIG_SERIAL_LIBRARY "")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/KestraneConfig.cmake.in
               ${CMAKE_BINARY_DIR}/KestraneConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KestraneConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
set(KESTRANE_CONFIG_FILES ${CMAKE_BINARY_DIR}/KestraneConfig.cmake
                          ${CMAKE_BINARY_DIR}/KestraneConfigVersion.cmake)

if(WIN32)
  if(KESTRANE_LLVM_DLLTOOL)
    install(FILES ${CMAKE_BINARY_DIR}/Kestrane.lib DESTINATION .)
  endif()
  install(FILES $<TARGET_FILE:Kestrane> $<TARGET_FILE:Vastrel> $<TARGET_LINKER_FILE:Kestrane>
                ${CMAKE_SOURCE_DIR}/include/kestrane.h
          DESTINATION .)
  install(FILES ${KESTRANE_CONFIG_FILES} DESTINATION ${KESTRANE_CONFIG_DIR})
  # The 64-bit zip carries the same list without the stdcall decorations, under the same name.
  kestrane_platform_def(${CMAKE_SOURCE_DIR}/src/Kestrane.def shipped_def)
  install(FILES ${shipped_def} DESTINATION . RENAME Kestrane.def)
  # Each zip its own README: its compiler, its calling convention, its try-out steps.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTRANE_ZIP_BITS 64)
    set(KESTRANE_ZIP_OTHER_BITS 32)
    set(KESTRANE_ZIP_NAME win64)
    set(KESTRANE_ZIP_CC x86_64-w64-mingw32-gcc)
    set(KESTRANE_ZIP_MSVC_PROMPT "x64 Native Tools Command Prompt")
    set(KESTRANE_ZIP_CONVENTION
        "x64 Windows has one calling convention: the `__stdcall` of `kestrane.h` means nothing to an
x64 compiler, the names carry no `@N` decorations (nor does `Kestrane.def`), and the ordinals
are those of the 32-bit build.")
    set(KESTRANE_ZIP_LINK_NOTE
        "Use the x86_64 compiler: a 32-bit compiler cannot link these 64-bit DLLs.")
  else()
    set(KESTRANE_ZIP_BITS 32)
    set(KESTRANE_ZIP_OTHER_BITS 64)
    set(KESTRANE_ZIP_NAME win32)
    set(KESTRANE_ZIP_CC i686-w64-mingw32-gcc)
    set(KESTRANE_ZIP_MSVC_PROMPT "x86 Native Tools Command Prompt")
    set(KESTRANE_ZIP_CONVENTION
        "This is the product 32-bit hosts load: the functions are `__stdcall`, exported
undecorated; the import libraries resolve the decorated names a compiler emits
(`AddPrinter@4`) onto them.")
    set(KESTRANE_ZIP_LINK_NOTE
        "Use the i686 compiler: these are 32-bit DLLs.")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/docs/windows-README.md.in ${CMAKE_BINARY_DIR}/README.md @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/README.md DESTINATION .)
  # What a developer tries the driver with: the virtual printer (network mode) and the test.
  if(TARGET kestrane-vprinter AND TARGET kestrane-test)
    install(TARGETS kestrane-vprinter kestrane-test RUNTIME DESTINATION .)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/docs/integration.md DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/host.c ${CMAKE_SOURCE_DIR}/examples/host.py
          DESTINATION examples)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/cmake/CMakeLists.txt DESTINATION examples/cmake)
  set(python_package_dir python)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  # Shared objects with a SONAME, as a distribution's loader and packaging expect; the driver
  # finds the serial library and the dialog module beside itself wherever they are installed.
  set_target_properties(Kestrane Vastrel PROPERTIES VERSION ${PROJECT_VERSION}
                                                    SOVERSION ${PROJECT_VERSION_MAJOR})
  set_target_properties(Kestrane PROPERTIES INSTALL_RPATH "\$ORIGIN")
  install(TARGETS Kestrane Vastrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT runtime NAMELINK_COMPONENT dev)
  if(TARGET KestraneDialog)
    install(TARGETS KestraneDialog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_SKIP)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/include/kestrane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT dev)
  # The prefix is computed from the file's own folder, so that the tarball works unpacked
  # anywhere and the same file serves the package under /usr.
  file(RELATIVE_PATH KESTRANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" KESTRANE_PC_TO_PREFIX "${KESTRANE_PC_TO_PREFIX}")
  set(KESTRANE_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(KESTRANE_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(KESTRANE_PC_VERSION ${PROJECT_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/kestrane.pc.in ${CMAKE_BINARY_DIR}/kestrane.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/kestrane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT dev)
  install(FILES ${KESTRANE_CONFIG_FILES} DESTINATION ${KESTRANE_CONFIG_DIR} COMPONENT dev)

  # Each package's documentation folder holds its copyright and changelog (gzip -9n, so that
  # the same sources give the same bytes); the guide and the examples go with the development
  # files.
  set(deb_docs ${CMAKE_INSTALL_DATAROOTDIR}/doc)
  set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  configure_file(${CMAKE_SOURCE_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog > ${changelog}
                     DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
  set(man_pages kestrane-test.1 kestrane-vprinter.1)
  set(man_outputs)
  foreach(page IN LISTS man_pages)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.gz
                       COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/man/${page} >
                               ${CMAKE_BINARY_DIR}/${page}.gz
                       DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
    list(APPEND man_outputs ${CMAKE_BINARY_DIR}/${page}.gz)
  endforeach()
  add_custom_target(kestrane_package_docs ALL DEPENDS ${changelog} ${man_outputs})

  set(deb_runtime libkestrane0)
  set(deb_dev libkestrane-dev)
  set(deb_tools kestrane-tools)
  foreach(component runtime dev tools)
    install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright ${changelog}
            DESTINATION ${deb_docs}/${deb_${component}} COMPONENT ${component})
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/debian/libkestrane0.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libkestrane0
          COMPONENT runtime)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/integration.md ${CMAKE_SOURCE_DIR}/docs/release-README.md
          DESTINATION ${deb_docs}/${deb_dev} COMPONENT dev)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/host.c ${CMAKE_SOURCE_DIR}/examples/host_glib.c
                ${CMAKE_SOURCE_DIR}/examples/host.py
          DESTINATION ${deb_docs}/${deb_dev}/examples COMPONENT dev)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/cmake/CMakeLists.txt
          DESTINATION ${deb_docs}/${deb_dev}/examples/cmake COMPONENT dev)
  set(python_package_dir ${deb_docs}/${deb_dev}/python)

  # The technician's tools. kestrane-test finds the library from its own folder
  # ($ORIGIN/../lib/<arch>, so the unpacked tarball runs wherever it lies, and /usr/bin the
  # same), and the virtual printer beside itself.
  if(TARGET kestrane-test AND TARGET kestrane-vprinter)
    file(RELATIVE_PATH tools_to_libdir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(kestrane-test PROPERTIES INSTALL_RPATH "\$ORIGIN/${tools_to_libdir}")
    install(TARGETS kestrane-test kestrane-vprinter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT tools)
    install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The tarball is the tree itself (bin, include, lib, share at its top), to unpack anywhere.
  file(WRITE ${CMAKE_BINARY_DIR}/CPackPerGenerator.cmake
       "if(CPACK_GENERATOR STREQUAL \"TGZ\")\n  set(CPACK_PACKAGING_INSTALL_PREFIX /)\nendif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackPerGenerator.cmake)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev tools)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRANE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${deb_runtime})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # Working out those dependencies, cpack reads each library's type with `file`.
  find_program(KESTRANE_FILE_COMMAND file)
  if(NOT KESTRANE_FILE_COMMAND)
    message(WARNING "no `file` command (Debian package file): cpack cannot make the .deb")
  endif()
  # The shlibs file names the two libraries; written here rather than by CPack, which would
  # also try the dialog module (no SONAME: it is no library to link) and warn about it.
  file(WRITE ${CMAKE_BINARY_DIR}/deb-control/shlibs
       "libKestrane ${PROJECT_VERSION_MAJOR} ${deb_runtime} (= ${PROJECT_VERSION})\n"
       "libVastrel ${PROJECT_VERSION_MAJOR} ${deb_runtime} (= ${PROJECT_VERSION})\n")
  # The loader's cache is refreshed by dpkg's ldconfig trigger. CPack writes postinst and
  # postrm scripts that call ldconfig unless the control files name scripts of their own; the
  # named ones do not exist, so the package has no maintainer scripts at all.
  configure_file(${CMAKE_SOURCE_DIR}/debian/libkestrane0.triggers
                 ${CMAKE_BINARY_DIR}/deb-control/triggers COPYONLY)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
      ${CMAKE_BINARY_DIR}/deb-control/triggers
      ${CMAKE_BINARY_DIR}/deb-control/shlibs
      ${CMAKE_BINARY_DIR}/no-maintainer-script/postinst
      ${CMAKE_BINARY_DIR}/no-maintainer-script/postrm)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
      "driver library for TM-U300A kitchen printers on serial ports
Kestrane prints kitchen tickets, orders and bills on Epson-style TM-U300A
impact printers (ESC/POS) on serial ports, for a restaurant host
application: job queue with backup printers, retries and expiry, status
events, and the operator's printer test dialog (GTK 3).
.
This package holds the driver library, its serial library and the dialog
module.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${deb_dev})
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${deb_runtime} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "driver library for TM-U300A kitchen printers - development files
Kestrane prints kitchen tickets, orders and bills on Epson-style TM-U300A
impact printers (ESC/POS) on serial ports, for a restaurant host
application.
.
This package holds what a host is built with: the C header, the link to
the library, the pkg-config file, the CMake package (Kestrane::Kestrane),
the integration guide and example hosts in C and Python.")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${deb_tools})
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  # kestrane-test links the library of the package built beside it, which dpkg-shlibdeps can
  # find (in the build tree) but not describe: the dependency is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${deb_runtime} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION
      "test tools for TM-U300A kitchen printers driven by Kestrane
Kestrane prints kitchen tickets, orders and bills on Epson-style TM-U300A
impact printers (ESC/POS) on serial ports.
.
This package holds the tools a technician uses on site: kestrane-test
prints the driver's test page on a printer (or on a virtual one) and
reports every step; kestrane-vprinter is a virtual printer on a
pseudo-terminal that answers like the real one and writes what it printed.")
endif()

# The Python package's sources, for pip install (examples/host.py uses it), and its wheel,
# built here with the standard library alone (python/build_wheel.py): `pip install` of the
# wheel needs neither setuptools nor the network, in any environment.
install(FILES ${CMAKE_SOURCE_DIR}/python/pyproject.toml ${CMAKE_SOURCE_DIR}/python/README.md
        DESTINATION ${python_package_dir} COMPONENT dev)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/kestrane DESTINATION ${python_package_dir}
        COMPONENT dev FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
find_program(KESTRANE_PYTHON3 python3)
if(KESTRANE_PYTHON3)
  file(STRINGS ${CMAKE_SOURCE_DIR}/python/pyproject.toml python_version REGEX "^version = ")
  string(REGEX REPLACE "^version = \"(.*)\"$" "\\1" python_version "${python_version}")
  set(KESTRANE_WHEEL ${CMAKE_BINARY_DIR}/python-wheel/kestrane-${python_version}-py3-none-any.whl)
  file(GLOB python_sources ${CMAKE_SOURCE_DIR}/python/kestrane/*.py)
  add_custom_command(OUTPUT ${KESTRANE_WHEEL}
                     COMMAND ${KESTRANE_PYTHON3} ${CMAKE_SOURCE_DIR}/python/build_wheel.py
                             ${CMAKE_BINARY_DIR}/python-wheel > ${CMAKE_BINARY_DIR}/python-wheel.log
                     DEPENDS ${python_sources} ${CMAKE_SOURCE_DIR}/python/build_wheel.py
                             ${CMAKE_SOURCE_DIR}/python/pyproject.toml
                             ${CMAKE_SOURCE_DIR}/python/README.md
                     VERBATIM)
  add_custom_target(kestrane_wheel ALL DEPENDS ${KESTRANE_WHEEL})
  install(FILES ${KESTRANE_WHEEL} DESTINATION ${python_package_dir} COMPONENT dev)
else()
  message(WARNING "no python3: the packages go without the Python wheel")
endif()

set(CPACK_PACKAGE_NAME Kestrane)
set(CPACK_PACKAGE_VENDOR Kestrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  # (The Debian packages take their summaries from the first lines of their descriptions.)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Driver library for TM-U300A kitchen printers (ESC/POS) on serial ports")
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)
