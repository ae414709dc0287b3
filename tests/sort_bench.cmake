# The entry-sort benchmark: built only on request,
#   cmake --build build --target sort_bench && build/sort_bench
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(sort_bench EXCLUDE_FROM_ALL bench/sort_bench.cpp)
  target_compile_options(sort_bench PRIVATE ${WARNINGS})
  target_link_libraries(sort_bench PRIVATE hanzisorter_lib benchmark::benchmark)
endif()
