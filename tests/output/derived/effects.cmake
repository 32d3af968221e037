pelox_test(effects_tests
  SOURCES effect_statistics_test.cc effects_e2e_test.cc effpart_e2e_test.cc
          determination_e2e_test.cc latent_moments_e2e_test.cc
          language_branches_e2e_test.cc lismod_sets_e2e_test.cc
  LIBS pelox_derived pelox_host nlohmann_json::nlohmann_json)
target_include_directories(effects_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The end-to-end tests run the program.
add_dependencies(effects_tests pelox)
