pelox_test(sq_mult_corr_tests
  SOURCES sq_mult_corr_test.cc sq_mult_corr_e2e_test.cc
  LIBS pelox_derived pelox_estimates pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host
       nlohmann_json::nlohmann_json)
target_include_directories(sq_mult_corr_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The end-to-end tests run the program.
add_dependencies(sq_mult_corr_tests pelox)
