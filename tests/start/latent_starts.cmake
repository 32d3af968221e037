pelox_test(latent_start_tests
  SOURCES latent_kernels_test.cc latent_primary_test.cc latent_fallback_test.cc latent_starts_e2e_test.cc factor_analytic_start_test.cc
    target_rotation_test.cc
  LIBS pelox_start pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(latent_start_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(latent_start_tests pelox)
