# The corpus test lists the folders of tests/corpus when it runs, and ctest
# learns the list when the test program is built: a new folder makes this
# file change, which rebuilds the corpus test.
file(GLOB CORPUS_CASES CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/tests/corpus
     ${CMAKE_SOURCE_DIR}/tests/corpus/*)
list(JOIN CORPUS_CASES "\n" CORPUS_CASE_LIST)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/corpus-cases.txt CONTENT "${CORPUS_CASE_LIST}\n")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/tests/corpus_test.cpp APPEND PROPERTY
             OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/corpus-cases.txt)
