pelox_test(fit_output_tests
  SOURCES admissibility_test.cc
  lismod_admissibility_test.cc
  LIBS pelox_estimate pelox_evaluate pelox_languages pelox_data pelox_frame pelox_estimate pelox_host)
target_include_directories(fit_output_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fit_output_tests PRIVATE nlohmann_json::nlohmann_json)
