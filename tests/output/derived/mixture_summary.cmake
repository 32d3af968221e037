pelox_test(mixture_summary_tests
  SOURCES mixture_summary_test.cc ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_derived pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(mixture_summary_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
