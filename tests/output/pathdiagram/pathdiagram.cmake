pelox_test(pathdiagram_tests
  SOURCES pathdiagram_e2e_test.cc
  LIBS pelox_host nlohmann_json::nlohmann_json)
target_include_directories(pathdiagram_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The end-to-end tests run the program.
add_dependencies(pathdiagram_tests pelox)
