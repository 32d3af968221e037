pelox_test(residual_output_tests
  SOURCES residuals_e2e_test.cc
  LIBS nlohmann_json::nlohmann_json)
target_include_directories(residual_output_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The tests run the pelox program.
add_dependencies(residual_output_tests pelox)
pelox_test(implied_moment_variance_tests
  SOURCES implied_moment_variance_test.cc
  LIBS pelox_residuals pelox_frame pelox_host)
pelox_test(fiml_residual_tests
  SOURCES fiml_residuals_e2e_test.cc
  LIBS nlohmann_json::nlohmann_json)
target_include_directories(fiml_residual_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(fiml_residual_tests pelox)
pelox_test(saturated_moment_variance_tests
  SOURCES saturated_moment_variance_test.cc
  LIBS pelox_residuals)
