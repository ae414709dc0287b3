# The generated character tables must be what the generator makes from the
# installed unicode-data and rime-data-stroke packages.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME cjk_tables_regenerate
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_cjk_tables.py --check ${CMAKE_SOURCE_DIR}/src/cjk)
