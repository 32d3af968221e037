pelox_test(robust_newton_tests
  SOURCES
    robust_newton_test.cc
  LIBS pelox_estimate)
