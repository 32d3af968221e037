# A mixture step through the estimation phase of an ordinary step.
pelox_test(mixture_step_tests
  SOURCES mixture_step_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_datasets pelox_frame
    pelox_host nlohmann_json::nlohmann_json)
target_include_directories(mixture_step_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The run loads the optimizer module.
add_dependencies(mixture_step_tests qelnlobr)
