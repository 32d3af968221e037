# Helpers shared by the folders' CMakeLists.

# pelox_module_library(NAME sources...): one subsystem of the procedure module.
# Each links only the libraries of the floors below it (and sideways among
# the phases, never in a loop); pelox_frame on top links them all.
function(pelox_module_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  # The generated header of the message numbers (host/message_numbers.h).
  target_link_libraries(${name} PUBLIC pelox_message_numbers)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endfunction()

# pelox_test(NAME SOURCES a.cc b.cc LIBS x y): one GoogleTest executable.
function(pelox_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pelox_testutil GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
