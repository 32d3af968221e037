pelox_test(pd_fit_table_tests
  SOURCES diagram_fit_table_test.cc ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_pathdiagram pelox_frame pelox_host)
target_include_directories(pd_fit_table_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
