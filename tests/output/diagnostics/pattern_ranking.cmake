pelox_test(pattern_ranking_tests
  SOURCES pattern_ranking_test.cc
  LIBS pelox_diagnostics pelox_frame pelox_host)
target_include_directories(pattern_ranking_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
