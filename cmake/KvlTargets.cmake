# Unity builds: each library compiles its sources in batches of
# KVL_UNITY_BATCH_SIZE files, so the shared headers are parsed once a batch
# instead of once a file. Names at file scope then meet the other files of the
# batch. Lua bindings (script/classes, script/values, script/libraries and every
# *_script, *_class and *_library file) define their functions under short
# names in anonymous namespaces and always compile on their own; any other file
# whose names collide is given names of its own, or is listed with
# kvl_outside_unity in its library's CMakeLists.txt.
# -DKVL_UNITY_BUILD=OFF builds one file at a time (quicker after a small edit).
option(KVL_UNITY_BUILD "Compile each library and test executable in batches" ON)
set(KVL_UNITY_BATCH_SIZE 16 CACHE STRING "Source and test files per unity batch")

# Files (relative to the calling folder) compiled on their own.
function(kvl_outside_unity)
  list(TRANSFORM ARGN PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Each layer is one static library whose sources are every .cpp below its
# folder (tests/ excluded), so adding a file needs no edit here.
function(kvl_add_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KVL_UNITY_BUILD}
                                           UNITY_BUILD_BATCH_SIZE ${KVL_UNITY_BATCH_SIZE})
  set(bindings ${srcs})
  list(FILTER bindings INCLUDE REGEX "/script/(classes|values|libraries)/|_(script|class|library)\\.cpp$")
  if(bindings)
    set_source_files_properties(${bindings} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Flags for code that only drives the engine (tests, benchmark smoke runs):
# compiled for build speed, since most of a build's time goes to the optimiser
# and full debug information of test code. Line tables stay for call stacks;
# the engine libraries they link keep their build type's flags. Unoptimised
# test files compile in a quarter less time than at -O1, and the tests' time
# goes to the engine and to starting processes, not to their own code.
set(KVL_DRIVER_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O0> $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
# In the sanitizer build, driver code keeps AddressSanitizer and UBSan's
# arithmetic and conversion checks, but not the checks made at every member
# access and pointer step (null, alignment, vptr, pointer overflow): unoptimised,
# those tripled the code of a test file and took 40 % of its compile time, while a
# null test pointer faults under AddressSanitizer anyway. The engine's own code
# keeps every check.
if(KVL_SANITIZE)
  list(APPEND KVL_DRIVER_COMPILE_OPTIONS -fno-sanitize=alignment,null,vptr,pointer-overflow)
endif()

# One GoogleTest executable per library from every .cpp in its tests folder.
# GoogleTest and the standard headers are precompiled once per executable, and
# the test files compile in batches of KVL_UNITY_BATCH_SIZE too. The collision
# rule above holds for them too: a helper two test files share lives in the test
# support headers, any other file-scope name is made the file's own, and
# kvl_outside_unity in the library's CMakeLists.txt is the last resort. A TEST_F
# stays in the anonymous namespace of its fixture (in a batch, gcc warns of a
# test class outside it).
# THREADS names the suites of threaded code (a GoogleTest filter, "A.*:B*"):
# they carry the CTest label "threads", which the ThreadSanitizer run selects.
function(kvl_add_tests name dir)
  if(NOT KVL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "THREADS" "")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KVL_UNITY_BUILD}
                                           UNITY_BUILD_BATCH_SIZE ${KVL_UNITY_BATCH_SIZE})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE KVL_TEST_DATA_DIR="${dir}/data")
  target_compile_options(${name} PRIVATE ${KVL_DRIVER_COMPILE_OPTIONS})
  # Each test runs in a process of its own. Linked at a fixed address, the
  # executable starts without relocating its data (millions of entries in a
  # sanitizer build), which is most of a short test's time.
  target_link_options(${name} PRIVATE -no-pie)
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <set> <sstream> <string> <string_view> <thread> <unordered_map>
    <vector>)
  if(arg_THREADS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${arg_THREADS}"
                         PROPERTIES TIMEOUT 600)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${arg_THREADS}"
                         PROPERTIES TIMEOUT 600 LABELS threads)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
  endif()
endfunction()
