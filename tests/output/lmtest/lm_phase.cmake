find_package(Eigen3 3.3 REQUIRED NO_MODULE)
pelox_test(lm_phase_tests
  SOURCES lm_statistic_test.cc lm_requests_test.cc lm_phase_e2e_test.cc
    lm_ram_e2e_test.cc lm_dependent_e2e_test.cc
    lm_wald_test_test.cc lm_boundary_test_test.cc lm_release_e2e_test.cc
    lm_release_solver_test.cc lm_pattern_entries_test.cc lm_mstruct_e2e_test.cc
    lm_languages_e2e_test.cc lm_wls_e2e_test.cc lm_cosan_e2e_test.cc
    lm_fiml_e2e_test.cc lm_lismod_sets_test.cc
  LIBS pelox_lmtest pelox_host nlohmann_json::nlohmann_json Eigen3::Eigen)
target_include_directories(lm_phase_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The end-to-end tests run the program.
add_dependencies(lm_phase_tests pelox)
# The tables with the output manager in process, and short work memory.
pelox_test(lm_release_tables_tests
  SOURCES lm_release_memory_test.cc ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_lmtest pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(lm_release_tables_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
