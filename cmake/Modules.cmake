# One static library per folder; sources are picked up by glob so adding a file needs no edit here.
set(TS_ALL_MODULES "" CACHE INTERNAL "")

# A FEATURE (a screen family: menu, editor, share, info page) links no other feature; the editor's
# views and screens are one feature in two folders.
set(TS_FEATURES "" CACHE INTERNAL "")

function(ts_module name dir)
  cmake_parse_arguments(M "FEATURE" "" "PUBLIC_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  # Modules are declared bottom-up: linking one declared later would be an upward link (a cycle).
  foreach(lib ${M_PUBLIC_LIBS})
    if(lib MATCHES "^ts_" AND NOT lib IN_LIST TS_ALL_MODULES)
      message(FATAL_ERROR "${name} links ${lib}, which is not below it")
    endif()
    if(M_FEATURE AND lib IN_LIST TS_FEATURES)
      string(REGEX REPLACE "/.*" "" family ${dir})
      get_property(lib_dir TARGET ${lib} PROPERTY TS_DIR)
      string(REGEX REPLACE "/.*" "" lib_family ${lib_dir})
      if(NOT family STREQUAL lib_family)
        message(FATAL_ERROR "${name} links ${lib}: a feature never links another feature")
      endif()
    endif()
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_LIBS})
  set_property(TARGET ${name} PROPERTY TS_DIR ${dir})
  set(TS_ALL_MODULES ${TS_ALL_MODULES} ${name} CACHE INTERNAL "")
  if(M_FEATURE)
    set(TS_FEATURES ${TS_FEATURES} ${name} CACHE INTERNAL "")
  endif()
endfunction()

# A module loaded at run time (libtonesmith-<name>.so beside the binary), built from dir/*.cpp and
# linked to the libraries it wraps. Our own symbols it uses come from the executable that loads it.
set(TS_LOADABLES "" CACHE INTERNAL "")
function(ts_loadable name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  set(target tonesmith-${name})
  add_library(${target} MODULE ${srcs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  set(TS_LOADABLES ${TS_LOADABLES} ${target} CACHE INTERNAL "")
endfunction()

# tests/<name>/*.cpp form one GoogleTest executable.
set(TS_TEST_BATCH_SIZE 8 CACHE STRING "Test units compiled together in one batch (0: the whole suite)")
function(ts_test_suite name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE GTest::gmock GTest::gtest_main ${TS_HTTPLIB})
  target_link_libraries(test_${name} PRIVATE ${ARGN})
  # Units that need the checkout's folders include BuildFolders.h.
  target_include_directories(test_${name} PRIVATE ${TS_GENERATED_DIR})
  # Test units spend most of their time parsing the same headers (GoogleTest, the standard
  # library, our own): compiled in batches, each batch parses them once. A new file joins a
  # batch by itself; file-local names must therefore be unique within the folder's suite.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TS_TEST_BATCH_SIZE})
  # In a batch every unit is an included file, so GCC takes a fixture in an anonymous namespace
  # for a header's and warns about the tests derived from it.
  target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "TONESMITH_RESOURCES=${CMAKE_SOURCE_DIR}/resources")
endfunction()
