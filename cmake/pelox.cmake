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

# pelox_phase_library(NAME DEPS...): a folder of the procedure module whose
# every source belongs to the library NAME, linked to DEPS.  The frame's run
# driver calls into every phase, so the frame links the library back (a
# cycle of static libraries that the linker resolves by repetition).
function(pelox_phase_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  pelox_module_library(${name} ${sources})
  target_link_libraries(${name} PUBLIC ${ARGN})
  target_link_libraries(pelox_frame PUBLIC ${name})
endfunction()
