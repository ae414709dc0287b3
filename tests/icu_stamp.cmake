# The ICU build's stamp holds for the same build folder from any checkout.
if(HANZISORTER_ICU_ROOT)
  add_test(NAME icu_stamp
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/icu_stamp_test.sh ${CMAKE_SOURCE_DIR} ${HANZISORTER_ICU_ROOT})
  set_tests_properties(icu_stamp PROPERTIES SKIP_RETURN_CODE 77)
endif()
