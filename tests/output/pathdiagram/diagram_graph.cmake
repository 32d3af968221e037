pelox_test(pd_graph_tests
  SOURCES diagram_graph_test.cc ${PROJECT_SOURCE_DIR}/tests/output_test_util.cc
  LIBS pelox_pathdiagram pelox_frame pelox_host)
target_include_directories(pd_graph_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
