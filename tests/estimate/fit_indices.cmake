pelox_test(fit_index_tests
  SOURCES fit_index_cases_test.cc holzinger_fit_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_frame pelox_estimate pelox_host)
target_include_directories(fit_index_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
