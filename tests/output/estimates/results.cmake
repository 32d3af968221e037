pelox_test(results_output_tests
  SOURCES
    parameter_tables_test.cc
    results_driver_test.cc
    standardized_record_test.cc
    matrix_print_job_test.cc
    ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_estimates pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host)
target_include_directories(results_output_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The driver's tests run the pelox program.
add_dependencies(results_output_tests pelox)
