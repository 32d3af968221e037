pelox_test(list_tables_tests
  SOURCES estimate_statistics_test.cc list_tables_test.cc
  LIBS pelox_estimates pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host nlohmann_json::nlohmann_json)
target_include_directories(list_tables_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
