pelox_test(stability_tests
  SOURCES stability_test.cc stability_e2e_test.cc
  LIBS pelox_derived pelox_estimates pelox_evaluate pelox_languages pelox_data pelox_frame pelox_host
       nlohmann_json::nlohmann_json)
target_include_directories(stability_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The end-to-end tests run the program.
add_dependencies(stability_tests pelox)
