pelox_test(work_memory_tests
  SOURCES work_memory_test.cc
  LIBS pelox_derived pelox_estimates pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host
       nlohmann_json::nlohmann_json)
target_include_directories(work_memory_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
