pelox_test(descriptive_output_tests
  SOURCES simple_statistics_e2e_test.cc mean_vector_e2e_test.cc kurtosis_e2e_test.cc
    missing_pattern_tables_e2e_test.cc
  LIBS nlohmann_json::nlohmann_json)
target_include_directories(descriptive_output_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The tests run the pelox program.
add_dependencies(descriptive_output_tests pelox)
pelox_test(summary_dispatch_tests
  SOURCES summary_dispatch_test.cc ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_diagnostics pelox_data pelox_frame pelox_host pelox_zma nlohmann_json::nlohmann_json)
target_include_directories(summary_dispatch_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
pelox_test(residual_kernel_tests
  SOURCES residual_kernels_test.cc
  LIBS pelox_diagnostics pelox_data pelox_frame pelox_host pelox_zma)
