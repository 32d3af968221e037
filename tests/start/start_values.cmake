pelox_test(start_values_tests
  SOURCES start_methods_test.cc start_driver_test.cc start_values_e2e_test.cc
    fiml_starts_e2e_test.cc fiml_start_choice_e2e_test.cc start_units_e2e_test.cc
    mean_equations_test.cc
  LIBS pelox_start pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(start_values_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(start_values_tests pelox)
