# The generated character tables must be what the generator makes from the
# installed unicode-data and rime-data-stroke packages. With other versions
# of them installed than the tables record, the test is skipped, and its
# output says which.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME cjk_tables_regenerate
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_cjk_tables.py --check ${CMAKE_SOURCE_DIR}/src/cjk)
set_tests_properties(cjk_tables_regenerate PROPERTIES SKIP_RETURN_CODE 77)
