pelox_test(optimization_run_tests
  SOURCES
    optimization_run_test.cc
    constraint_status_test.cc
    run_rules_test.cc
    optimization_e2e_test.cc
    techniques_e2e_test.cc
    nonlinear_constraint_e2e_test.cc
    units_e2e_test.cc
    unit_grid_e2e_test.cc
    unit_floors_e2e_test.cc
    large_fit_e2e_test.cc
    fit_claims_e2e_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(optimization_run_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The run loads the optimizer module; the end-to-end tests run the program.
add_dependencies(optimization_run_tests qelnlobr pelox)
