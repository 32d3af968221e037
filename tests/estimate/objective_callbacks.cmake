pelox_test(objective_callback_tests
  SOURCES objective_callbacks_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host)
target_include_directories(objective_callback_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
