pelox_test(cosan_tables_tests
  SOURCES cosan_formulas_test.cc
  LIBS pelox_estimates pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host)
target_include_directories(cosan_tables_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
