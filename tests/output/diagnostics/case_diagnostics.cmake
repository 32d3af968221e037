pelox_test(case_diagnostics_tests
  SOURCES case_ranking_test.cc case_diagnostics_e2e_test.cc case_residual_sources_test.cc
          residual_by_predicted_test.cc
  LIBS pelox_diagnostics pelox_frame pelox_host)
target_include_directories(case_diagnostics_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
