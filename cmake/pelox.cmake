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

# The test executables link every static library below them, some sixty
# times over: the gold linker does that in less than half the time of the
# default one.  The program and the modules keep the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold PELOX_GOLD_LINKER)

# pelox_test(NAME SOURCES a.cc b.cc LIBS x y [LABELS l...]): one GoogleTest
# executable; LABELS go to every test it holds (`unitgrid`: the heavy grids
# of fits in other units, which the sanitizer run takes in their small form).
function(pelox_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test executable's files compile in batches of eight, each batch one
  # translation unit: the test framework's and the JSON library's templates
  # are then compiled once a batch instead of once a file, about half the
  # tests' compile time.  So the file-local names of one executable's files
  # (helpers, constants, fixtures) must differ from file to file, and a
  # using-directive at namespace scope reaches the files after it.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Under the sanitizers the test bodies themselves (long runs of assertion
  # macros, each instrumented) cost most of the build at -O1, and about half
  # that at -O0, still instrumented alike; the code they test keeps -O1.
  # Tests that compute their references with Eigen keep -O1 too: its
  # templates unoptimised made them run 2.5 times as long.
  if(PELOX_SANITIZE AND NOT "Eigen3::Eigen" IN_LIST T_LIBS)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(PELOX_GOLD_LINKER)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} pelox_testutil GTest::gtest GTest::gtest_main)
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# One C++ runtime in the process.  The program takes the runtime in from its
# static archive, whole, and lends its symbols to the modules it loads, which
# do not load the shared runtime themselves: relocating that library, and the
# CPU probe of the compiler's support library loaded with it, cost some
# 0.45 ms at every start.  Exceptions cross the module boundary through the
# one runtime, so its count of exceptions in flight stays whole; each module
# keeps its own copy of the (stateless) unwinder.  Sanitizer builds, whose
# runtime replaces the allocation functions, keep the shared libraries.
function(pelox_program_runtime target)
  if(NOT PELOX_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--export-dynamic
                        -Wl,--whole-archive -l:libstdc++.a -Wl,--no-whole-archive)
  endif()
endfunction()

# A module's C++ runtime symbols stay undefined until the program that loads
# it (or, in a test, the shared runtime) provides them; any other undefined
# symbol fails the module's load, which every end-to-end test makes.
#
# pelox_module_runtime(TARGET ENTRY...): the module exports the named entry
# points alone; what else it defines (its code, the BLAS archive, the C++
# templates it instantiates, some hundred of which were each looked up in
# the whole process at every load) stays inside it.
function(pelox_module_runtime target)
  list(JOIN ARGN "; " entries)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${script} "{\n  global: ${entries};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  if(PELOX_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  else()
    target_link_options(${target} PRIVATE -nodefaultlibs)
    target_link_libraries(${target} PRIVATE m c gcc gcc_eh)
  endif()
endfunction()
