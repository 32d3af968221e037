pelox_test(parameter_units_tests
  SOURCES parameter_units_test.cc
  LIBS pelox_estimate)
target_include_directories(parameter_units_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
