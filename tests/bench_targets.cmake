# Benchmarks, built on request by bench/run.sh (make bench).
add_executable(read_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/read_bench.cpp)
target_compile_options(read_bench PRIVATE ${WARNINGS})
target_link_libraries(read_bench PRIVATE hanzisorter_lib)
add_executable(output_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/output_bench.cpp)
target_compile_options(output_bench PRIVATE ${WARNINGS})
target_link_libraries(output_bench PRIVATE hanzisorter_lib)
