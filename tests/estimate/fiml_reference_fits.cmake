pelox_test(fiml_reference_fit_tests
  SOURCES fiml_reference_fits_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_frame pelox_estimate pelox_host)
target_include_directories(fiml_reference_fit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
