pelox_test(optimization_run_tests
  SOURCES
    optimization_run_test.cc
    constraint_status_test.cc
    run_rules_test.cc
    optimization_e2e_test.cc
    techniques_e2e_test.cc
    nonlinear_constraint_e2e_test.cc
    units_e2e_test.cc
    unit_floors_e2e_test.cc
    large_fit_e2e_test.cc
    fit_claims_e2e_test.cc
    unreached_parameters_e2e_test.cc
    latent_scale_e2e_test.cc
    singular_criterion_e2e_test.cc
    held_standard_errors_e2e_test.cc
    fiml_small_sample_e2e_test.cc
    fiml_curvature_e2e_test.cc
    start_scale_e2e_test.cc
    runaway_parameter_e2e_test.cc
    newton_ridge_e2e_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(optimization_run_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The run loads the optimizer module; the end-to-end tests run the program.
add_dependencies(optimization_run_tests qelnlobr pelox)

# The unit grids: many fits of one model in other units.  The sanitizer run
# takes them in their small form (PELOX_UNIT_GRID=small, one cell of each
# table), the Release suite whole.
pelox_test(unit_grid_tests
  SOURCES unit_grid_e2e_test.cc
  LIBS nlohmann_json::nlohmann_json
  LABELS unitgrid)
target_include_directories(unit_grid_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(unit_grid_tests qelnlobr pelox)
