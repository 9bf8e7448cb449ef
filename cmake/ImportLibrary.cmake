# kestrane_import_library(TARGET DEF [MSVC_LIB FILE]): import libraries for a DLL whose .def
# exports stdcall functions undecorated. The linker's own would offer only the undecorated
# names, which a caller's stdcall references (Name@N) do not find; dlltool makes one from the
# same .def that maps each Name@N onto the undecorated export, and it replaces the linker's.
# With MSVC_LIB, llvm-dlltool writes the same in the MSVC archive format (each _Name@N), for
# MSVC-style linkers, where it is found.
function(kestrane_import_library target def)
  cmake_parse_arguments(arg "" "MSVC_LIB" "" ${ARGN})
  get_filename_component(dll_name ${def} NAME_WE)
  file(STRINGS ${def} exports REGEX "=")
  set(import_def "LIBRARY ${dll_name}.dll\nEXPORTS\n")
  foreach(line IN LISTS exports)
    string(REGEX REPLACE "^[ \t]*[A-Za-z_]+[ \t]*=[ \t]*([A-Za-z_]+@[0-9]+)[ \t]+(@[0-9]+).*$"
                         "    \\1 \\2\n" entry "${line}")
    string(APPEND import_def "${entry}")
  endforeach()
  set(import_file ${CMAKE_CURRENT_BINARY_DIR}/${dll_name}Import.def)
  file(WRITE ${import_file} "${import_def}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_DLLTOOL} -d ${import_file} -D ${dll_name}.dll -k
                             -l $<TARGET_LINKER_FILE:${target}>
                     VERBATIM)
  if(arg_MSVC_LIB)
    find_program(KESTRANE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
    if(KESTRANE_LLVM_DLLTOOL)
      add_custom_command(TARGET ${target} POST_BUILD
                         COMMAND ${KESTRANE_LLVM_DLLTOOL} -m i386 -d ${import_file}
                                 -D ${dll_name}.dll -k -l ${arg_MSVC_LIB}
                         VERBATIM)
    else()
      message(STATUS "llvm-dlltool not found (Debian package llvm): no ${dll_name}.lib for MSVC hosts")
    endif()
  endif()
endfunction()
