pelox_test(diagram_folder_tests
  SOURCES diagram_folder_test.cc ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_frame pelox_host)
target_include_directories(diagram_folder_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
