# Helpers shared by the folders' CMakeLists.

set(PELOX_MODULE_LIBS "" CACHE INTERNAL "")

# pelox_module_library(NAME sources...): one subsystem of the procedure module.
function(pelox_module_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  set(PELOX_MODULE_LIBS ${PELOX_MODULE_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# pelox_test(NAME SOURCES a.cc b.cc LIBS x y): one GoogleTest executable.
function(pelox_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pelox_testutil GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
