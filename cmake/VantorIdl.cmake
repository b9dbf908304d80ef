# COM interfaces from IDL, compiled with the target architecture's widl
# (mingw-w64-tools); Windows builds only.
#
#   vantor_add_idl(TARGET <target> IDL <file.idl> [OUTPUT_DIR <dir>] [TYPELIB <file.tlb>])
#
# makes, from <file.idl> (name = its base name):
#   <OUTPUT_DIR>/<name>.h     the C/C++ header; OUTPUT_DIR joins the target's include path
#   <OUTPUT_DIR>/<name>_i.c   the interface and library ids, compiled into the target
#   <OUTPUT_DIR>/<name>.tlb   the type library, or the file TYPELIB names (a module
#                             finds it beside itself under its own name: put it there)
# OUTPUT_DIR defaults to the current binary directory. The type library's path is
# left in the target's property VANTOR_IDL_TYPELIB.
#
# The imported IDL files (unknwn.idl, oaidl.idl, objidl.idl, strmif.idl, ...) come
# from Debian's libwine-dev. A library block may import the standard OLE library;
# widl finds it only when a copy of stdole2.tlb is at hand (a Wine prefix's or the
# Wine installation's), and VANTOR_IDL_STDOLE2 is defined then. Without it the type
# library describes IUnknown itself, which loads and registers as well:
#
#   library VantorSomethingLib {
#   #ifdef VANTOR_IDL_STDOLE2
#       importlib("stdole2.tlb");
#   #endif
#       interface ISomething;
#   }

set(VANTOR_IDL_INCLUDE_DIR /usr/include/wine/wine/windows CACHE PATH "IDL files that interfaces import (libwine-dev)")
set(VANTOR_STDOLE2_DIR "" CACHE PATH "Directory holding stdole2.tlb for widl (found automatically when empty)")

if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(_vantor_idl_host x86_64-w64-mingw32)
    set(_vantor_idl_bits 64)
  else()
    set(_vantor_idl_host i686-w64-mingw32)
    set(_vantor_idl_bits 32)
  endif()
  find_program(VANTOR_WIDL NAMES ${_vantor_idl_host}-widl widl DOC "widl for the target architecture")
endif()

# The directory of a stdole2.tlb for this architecture, or "" when there is none.
function(_vantor_find_stdole2 out)
  set(candidates)
  if(VANTOR_STDOLE2_DIR)
    list(APPEND candidates ${VANTOR_STDOLE2_DIR})
  endif()
  if(VANTOR_WINE_PREFIX)
    # A 64-bit prefix keeps the 32-bit system files in syswow64.
    if(_vantor_idl_bits EQUAL 32)
      list(APPEND candidates ${VANTOR_WINE_PREFIX}/drive_c/windows/syswow64)
    endif()
    list(APPEND candidates ${VANTOR_WINE_PREFIX}/drive_c/windows/system32)
  endif()
  if(_vantor_idl_bits EQUAL 32)
    list(APPEND candidates /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows)
  else()
    list(APPEND candidates /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows)
  endif()
  foreach(dir IN LISTS candidates)
    if(EXISTS ${dir}/stdole2.tlb)
      set(${out} ${dir} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(vantor_add_idl)
  cmake_parse_arguments(ARG "" "TARGET;IDL;OUTPUT_DIR;TYPELIB" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_IDL)
    message(FATAL_ERROR "vantor_add_idl: TARGET and IDL are required")
  endif()
  if(NOT WIN32)
    message(FATAL_ERROR "vantor_add_idl: IDL is compiled for the Windows builds only")
  endif()
  if(NOT VANTOR_WIDL)
    message(FATAL_ERROR "vantor_add_idl: no ${_vantor_idl_host}-widl; install mingw-w64-tools (scripts/deps.sh)")
  endif()
  if(NOT EXISTS ${VANTOR_IDL_INCLUDE_DIR}/unknwn.idl)
    message(FATAL_ERROR "vantor_add_idl: no unknwn.idl in ${VANTOR_IDL_INCLUDE_DIR}; install libwine-dev (scripts/deps.sh)")
  endif()

  get_filename_component(idl ${ARG_IDL} ABSOLUTE)
  get_filename_component(name ${idl} NAME_WE)
  get_filename_component(idl_dir ${idl} DIRECTORY)
  if(ARG_OUTPUT_DIR)
    get_filename_component(out_dir ${ARG_OUTPUT_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  else()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(header ${out_dir}/${name}.h)
  set(ids ${out_dir}/${name}_i.c)
  if(ARG_TYPELIB)
    get_filename_component(typelib ${ARG_TYPELIB} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  else()
    set(typelib ${out_dir}/${name}.tlb)
  endif()
  get_filename_component(typelib_dir ${typelib} DIRECTORY)

  set(flags -m${_vantor_idl_bits} -I ${idl_dir} -I ${VANTOR_IDL_INCLUDE_DIR})
  _vantor_find_stdole2(stdole2_dir)
  if(stdole2_dir)
    list(APPEND flags -L ${stdole2_dir} -DVANTOR_IDL_STDOLE2)
  endif()

  add_custom_command(
    OUTPUT ${header} ${ids} ${typelib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir} ${typelib_dir}
    COMMAND ${VANTOR_WIDL} ${flags} -h -o ${header} ${idl}
    COMMAND ${VANTOR_WIDL} ${flags} -u -o ${ids} ${idl}
    COMMAND ${VANTOR_WIDL} ${flags} -t -o ${typelib} ${idl}
    DEPENDS ${idl}
    COMMENT "widl ${name}.idl"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${header} ${ids})
  target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
  set_target_properties(${ARG_TARGET} PROPERTIES VANTOR_IDL_TYPELIB ${typelib})
endfunction()
