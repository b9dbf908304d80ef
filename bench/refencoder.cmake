# The reference encoder's benchmarks, included from src/refencoder (native
# builds): the whole-job driver that bench/refencoder.sh times, and the kernel
# timings (Google Benchmark). Both land in BUILD/bench, where scripts/bench.sh
# looks for *_bench programs.
add_executable(refenc_encode ${PROJECT_SOURCE_DIR}/bench/refenc_encode.cpp)
target_link_libraries(refenc_encode PRIVATE vantor_refencoder)
set_target_properties(refenc_encode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(refencoder_bench ${PROJECT_SOURCE_DIR}/bench/refencoder_bench.cpp)
  target_link_libraries(refencoder_bench PRIVATE vantor_refencoder benchmark::benchmark)
  set_target_properties(refencoder_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
