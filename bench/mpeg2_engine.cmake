# The MPEG-2 encoding engine's whole-job driver, included from
# src/platform/umc (native builds): bench/encoder.sh times it against ffmpeg,
# and run without arguments it times generated frames. It lands in BUILD/bench,
# where scripts/bench.sh looks for *_bench programs.
add_executable(mpeg2_engine_bench ${PROJECT_SOURCE_DIR}/bench/mpeg2_engine_bench.cpp)
target_link_libraries(mpeg2_engine_bench PRIVATE vantor_umc)
set_target_properties(mpeg2_engine_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
