# libavcodec, libavutil and libswscale as the target vantor::ffmpeg.
# Native: Debian's development packages. Windows: the static cross-build that
# scripts/build-ffmpeg-win.sh keeps in the cache (same FFmpeg version).
if(WIN32)
  if(NOT VANTOR_FFMPEG_PREFIX)
    execute_process(
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-ffmpeg-win.sh --prefix ${CMAKE_SYSTEM_PROCESSOR}
      OUTPUT_VARIABLE _prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "cannot locate the FFmpeg cross-build; run scripts/deps.sh")
    endif()
    set(VANTOR_FFMPEG_PREFIX ${_prefix} CACHE PATH "FFmpeg built for this Windows architecture")
  endif()
  if(NOT EXISTS ${VANTOR_FFMPEG_PREFIX}/lib/libavcodec.a)
    message(FATAL_ERROR "no FFmpeg cross-build in ${VANTOR_FFMPEG_PREFIX}; run scripts/deps.sh")
  endif()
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
