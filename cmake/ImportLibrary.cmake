# kestrane_import_library(TARGET DEF [MSVC_LIB FILE]): import libraries for a DLL whose .def
# exports stdcall functions undecorated. The linker's own would offer only the undecorated
# names, which a caller's stdcall references (Name@N) do not find; dlltool makes one from the
# same .def that maps each Name@N onto the undecorated export, and it replaces the linker's.
# With MSVC_LIB, llvm-dlltool writes the same in the MSVC archive format (each _Name@N), for
# MSVC-style linkers, where it is found.
#
# 64-bit Windows has one calling convention and no decorations: there the import library is
# made from the undecorated .def that kestrane_platform_def writes.
function(kestrane_import_library target def)
  cmake_parse_arguments(arg "" "MSVC_LIB" "" ${ARGN})
  get_filename_component(dll_name ${def} NAME_WE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    kestrane_platform_def(${def} import_file)
    set(llvm_machine i386:x86-64)
  else()
    file(STRINGS ${def} exports REGEX "=")
    set(import_def "LIBRARY ${dll_name}.dll\nEXPORTS\n")
    foreach(line IN LISTS exports)
      string(REGEX REPLACE "^[ \t]*[A-Za-z_]+[ \t]*=[ \t]*([A-Za-z_]+@[0-9]+)[ \t]+(@[0-9]+).*$"
                           "    \\1 \\2\n" entry "${line}")
      string(APPEND import_def "${entry}")
    endforeach()
    set(import_file ${CMAKE_CURRENT_BINARY_DIR}/${dll_name}Import.def)
    file(WRITE ${import_file} "${import_def}")
    set(llvm_machine i386)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_DLLTOOL} -d ${import_file} -D ${dll_name}.dll -k
                             -l $<TARGET_LINKER_FILE:${target}>
                     VERBATIM)
  if(arg_MSVC_LIB)
    find_program(KESTRANE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
    if(KESTRANE_LLVM_DLLTOOL)
      add_custom_command(TARGET ${target} POST_BUILD
                         COMMAND ${KESTRANE_LLVM_DLLTOOL} -m ${llvm_machine} -d ${import_file}
                                 -D ${dll_name}.dll -k -l ${arg_MSVC_LIB}
                         VERBATIM)
    else()
      message(STATUS "llvm-dlltool not found (Debian package llvm): no ${dll_name}.lib for MSVC hosts")
    endif()
  endif()
endfunction()

# kestrane_platform_def(DEF VAR): the .def this platform's linker takes, in VAR. 32-bit: DEF
# itself (Name = Name@N @ordinal). 64-bit: the same names and ordinals without the stdcall
# decorations, which x64 symbols do not carry, written once into the build folder.
function(kestrane_platform_def def var)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(${var} ${def} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(dll_name ${def} NAME_WE)
  file(STRINGS ${def} lines)
  set(plain "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([ \t]*[A-Za-z_]+)[ \t]*=[ \t]*[A-Za-z_]+@[0-9]+[ \t]+(@[0-9]+)"
                         "\\1 \\2" line "${line}")
    string(APPEND plain "${line}\n")
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/${dll_name}64.def)
  file(CONFIGURE OUTPUT ${out} CONTENT "${plain}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(${var} ${out} PARENT_SCOPE)
endfunction()
