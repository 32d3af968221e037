pelox_test(pd_arrangement_tests
  SOURCES arrangement_test.cc
  LIBS pelox_pathdiagram)
