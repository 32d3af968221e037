# Whole reports compared across units: many fits, one executable of its own.
pelox_test(unit_reports_tests
  SOURCES unit_reports_e2e_test.cc
  LIBS nlohmann_json::nlohmann_json)
target_include_directories(unit_reports_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The tests run the program.
add_dependencies(unit_reports_tests qelnlobr pelox)
