# libavcodec, libavutil and libswscale as the target vantor::ffmpeg.
# Native: Debian's development packages. Windows: the static cross-build that
# scripts/build-ffmpeg-win.sh keeps in the cache (same FFmpeg version).
if(WIN32)
  # The prefix follows the installed libavcodec-dev: it is asked for at every
  # configure (never cached), and the tree re-configures by itself when dpkg
  # installs the package again (a new Debian FFmpeg version), so an existing
  # tree never goes on linking an old cross-build.
  set(_script ${PROJECT_SOURCE_DIR}/scripts/build-ffmpeg-win.sh)
  if(DEFINED CACHE{VANTOR_FFMPEG_PREFIX})
    unset(VANTOR_FFMPEG_PREFIX CACHE)  # trees configured when the prefix was cached once
  endif()
  execute_process(COMMAND ${_script} --watch
    OUTPUT_VARIABLE _watch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND EXISTS "${_watch}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_watch}")
  endif()
  # Builds this architecture's FFmpeg when the installed version has none yet
  # (prints "reusing ..." otherwise).
  execute_process(COMMAND ${_script} --arch ${CMAKE_SYSTEM_PROCESSOR} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot cross-build FFmpeg for ${CMAKE_SYSTEM_PROCESSOR}; see above, or run scripts/deps.sh")
  endif()
  execute_process(COMMAND ${_script} --prefix ${CMAKE_SYSTEM_PROCESSOR}
    OUTPUT_VARIABLE VANTOR_FFMPEG_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${VANTOR_FFMPEG_PREFIX}/lib/libavcodec.a)
    message(FATAL_ERROR "no FFmpeg cross-build in '${VANTOR_FFMPEG_PREFIX}'; run scripts/deps.sh")
  endif()
  message(STATUS "FFmpeg for Windows: ${VANTOR_FFMPEG_PREFIX}")
  foreach(_lib swscale avcodec avutil)
    add_library(vantor_ffmpeg_${_lib} STATIC IMPORTED)
    set_target_properties(vantor_ffmpeg_${_lib} PROPERTIES
      IMPORTED_LOCATION ${VANTOR_FFMPEG_PREFIX}/lib/lib${_lib}.a
      INTERFACE_INCLUDE_DIRECTORIES ${VANTOR_FFMPEG_PREFIX}/include)
  endforeach()
  add_library(vantor_ffmpeg INTERFACE)
  target_link_libraries(vantor_ffmpeg INTERFACE
    vantor_ffmpeg_swscale vantor_ffmpeg_avcodec vantor_ffmpeg_avutil bcrypt ole32 user32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VANTOR_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
  add_library(vantor_ffmpeg INTERFACE)
  target_link_libraries(vantor_ffmpeg INTERFACE PkgConfig::VANTOR_LIBAV)
endif()
add_library(vantor::ffmpeg ALIAS vantor_ffmpeg)
