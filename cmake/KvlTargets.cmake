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
# Batches of 32: the application library and what it links took 844 s of
# processor time to compile optimised, against 926 in batches of 16.
set(KVL_UNITY_BATCH_SIZE 32 CACHE STRING "Source files per unity batch")
# Test files compile without optimisation, where most of a batch's time goes to
# generating the inline functions and templates it uses: each batch generates
# them once, so the tests' batches are larger.
set(KVL_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Test files per unity batch")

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
  # The standard headers every part of the engine uses are precompiled once a
  # library: the Lua bindings, which compile on their own, parsed them again
  # for each file (a cold build: 7 % less processor time optimised, 15 % in the
  # sanitizer build).
  set(pch)
  foreach(header algorithm cmath cstdint cstring functional map memory mutex string string_view unordered_map vector)
    list(APPEND pch "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${pch})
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
# Where the build's compiler is g++, driver code compiles with clang++: unoptimised,
# a test batch took clang half of g++'s time (12 s against 24 with the same
# flags), and test files are about half of a test build. The engine and the game
# stay with the build's compiler; both compilers use the same C++ library and
# calling convention, so the objects link together.
find_program(KVL_DRIVER_CLANG clang++)
set(KVL_DRIVER_LAUNCHER "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND KVL_DRIVER_CLANG)
  set(KVL_DRIVER_LAUNCHER bash ${CMAKE_CURRENT_LIST_DIR}/compile_with_clang.sh ${KVL_DRIVER_CLANG}
                          ${CMAKE_CXX_COMPILER_LAUNCHER} --)
endif()

# Gives a target of driver code its flags and compiler.
function(kvl_driver_target name)
  target_compile_options(${name} PRIVATE ${KVL_DRIVER_COMPILE_OPTIONS})
  if(KVL_DRIVER_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${KVL_DRIVER_LAUNCHER}")
  endif()
endfunction()

# One GoogleTest executable per library from every .cpp in its tests folder.
# GoogleTest and the standard headers are precompiled once per executable, and
# the test files compile in batches of KVL_TEST_UNITY_BATCH_SIZE. The collision
# rule above holds for them too: a helper two test files share lives in the test
# support headers, any other file-scope name is made the file's own, and
# kvl_outside_unity in the library's CMakeLists.txt is the last resort. A TEST_F
# stays in the anonymous namespace of its fixture (in a batch, gcc warns of a
# test class outside it).
# The tests run in shards (cmake/run_gtest_shard.sh): SHARDS processes share
# the tests, each running its share in one process and naming any test that
# fails or ends the process. THREADS names the suites of threaded code (a
# GoogleTest filter, "A.*:B*"): they run in THREAD_SHARDS shards of their own
# that carry the CTest label "threads", which the ThreadSanitizer run selects.
# ALONE names tests that must have a process to themselves (a GoogleTest
# filter): they run in ALONE_SHARDS shards of their own, a process per test;
# THREADS_PER_TEST does the same for the tests of threaded code. COST tells
# CTest to start the executable's shards first when they take long (seconds a
# shard, roughly).
function(kvl_add_tests name dir)
  if(NOT KVL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "THREADS_PER_TEST" "THREADS;SHARDS;THREAD_SHARDS;ALONE;ALONE_SHARDS;COST" "")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(KVL_TSAN)
    # The ThreadSanitizer build runs only the tests of threaded code, so it
    # builds only the executables and the test files that hold them.
    if(NOT arg_THREADS)
      return()
    endif()
    kvl_keep_threaded_test_sources(srcs "${arg_THREADS}")
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KVL_UNITY_BUILD}
                                           UNITY_BUILD_BATCH_SIZE ${KVL_TEST_UNITY_BATCH_SIZE})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE KVL_TEST_DATA_DIR="${dir}/data")
  kvl_driver_target(${name})
  # Linked at a fixed address, the executable starts without relocating its
  # data (millions of entries in a sanitizer build).
  target_link_options(${name} PRIVATE -no-pie)
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <set> <sstream> <string> <string_view> <thread> <unordered_map>
    <vector>)
  if(KVL_SANITIZE)
    target_link_libraries(${name} PRIVATE kvl_sanitizer_defaults)
  endif()

  foreach(default SHARDS=4 THREAD_SHARDS=2 ALONE_SHARDS=2 COST=10)
    string(REPLACE "=" ";" default ${default})
    list(GET default 0 key)
    if(NOT arg_${key})
      list(GET default 1 arg_${key})
    endif()
  endforeach()
  if(arg_ALONE)
    kvl_add_test_shards(${name}.alone ${arg_ALONE_SHARDS} "${arg_ALONE}-${arg_THREADS}" "" ${arg_COST} per-test)
  endif()
  set(left_out ${arg_THREADS} ${arg_ALONE})
  list(JOIN left_out ":" left_out)
  set(mode "")
  kvl_add_test_shards(${name} ${arg_SHARDS} "*-${left_out}" "" ${arg_COST} ${mode})
  if(arg_THREADS)
    set(thread_mode ${mode})
    if(arg_THREADS_PER_TEST)
      set(thread_mode per-test)
    endif()
    kvl_add_test_shards(${name}.threads ${arg_THREAD_SHARDS} "${arg_THREADS}-${arg_ALONE}" threads ${arg_COST}
                        ${thread_mode})
  endif()
endfunction()

# Keeps, of the test files in the list named OUT, those that define a suite the
# filter names, and those that define no test at all (support code).
function(kvl_keep_threaded_test_sources out filter)
  string(REPLACE ":" ";" patterns "${filter}")
  set(suites "")
  foreach(pattern ${patterns})
    string(REGEX REPLACE "\\..*$" "" suite "${pattern}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    string(REPLACE "*" "[A-Za-z0-9_]*" suite "${suite}")
    list(APPEND suites "${suite}")
  endforeach()
  list(JOIN suites "|" suites)
  set(kept "")
  foreach(src ${${out}})
    file(READ "${src}" text)
    if(NOT text MATCHES "TEST(_F|_P)?\\(" OR text MATCHES "TEST(_F|_P)?\\([ \t\n]*(${suites})[ \t\n]*,")
      list(APPEND kept "${src}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${${out}})
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# CTest tests NAME.shard1 ... NAME.shardN over the executable of NAME (before
# any ".threads" or ".alone"); MODE "per-test" runs each test in a process.
function(kvl_add_test_shards name count filter label cost)
  set(mode ${ARGN})
  string(REGEX REPLACE "\\.(threads|alone)$" "" exe ${name})
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${name}.shard${number}
             COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/run_gtest_shard.sh $<TARGET_FILE:${exe}> ${index} ${count}
                     "${filter}" ${CMAKE_BINARY_DIR}/test_counts/${name}.shard${number} ${mode})
    set_tests_properties(${name}.shard${number} PROPERTIES TIMEOUT 2400 COST ${cost})
    if(label)
      set_tests_properties(${name}.shard${number} PROPERTIES LABELS ${label})
    endif()
  endforeach()
endfunction()
