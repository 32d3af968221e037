pelox_test(factor_rotation_tests
  SOURCES factor_rotation_test.cc rotated_latent_moments_test.cc
  LIBS pelox_derived pelox_numeric)
target_include_directories(factor_rotation_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
