# The rooms of src/ and the one-way arrows between them, held by the build.
#
# A library publishes only its own room: the include folder it hands to whoever
# links it holds a single link, <room> -> src/<room> (or links to the few files
# it names). A source that includes a header of a room its library does not
# link, directly or through the layers below it, fails to compile: the decoder
# cannot include platform/dshow/..., and the codec layer cannot include a filter
# shell, because neither links that library.
#
#   vantor_publish_room(TARGET ROOM [FILES name...])
#
# ROOM is the folder under src/ ("codec", "platform/umc"); FILES limits what is
# published to those names inside it (files or folders), for a library that
# shares its room with another.
function(vantor_publish_room target room)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/published/${target})
  set(source ${PROJECT_SOURCE_DIR}/src/${room})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "vantor_publish_room: no room src/${room}")
  endif()
  if(ARG_FILES)
    file(MAKE_DIRECTORY ${root}/${room})
    foreach(name IN LISTS ARG_FILES)
      if(NOT EXISTS ${source}/${name})
        message(FATAL_ERROR "vantor_publish_room: no ${name} in src/${room}")
      endif()
      _vantor_link(${source}/${name} ${root}/${room}/${name})
    endforeach()
  else()
    get_filename_component(parent ${root}/${room} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    _vantor_link(${source} ${root}/${room})
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# CREATE_LINK replaces a link left by an earlier configure.
function(_vantor_link target link)
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()
