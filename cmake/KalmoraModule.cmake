# kalmora_module(<target> STATIC|SHARED|INTERFACE
#                DIRS <folders relative to this CMakeLists>...
#                [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [TEST_LIBS ...]
#                [INCLUDE <dir>])
#
# Sources are the *.cpp/*.c files of the named folders; files ending in
# _test.cpp, and everything under a tests/ folder, make the module's single
# test executable <target>_tests, registered with CTest test by test.
function(kalmora_module target kind)
  cmake_parse_arguments(M "" "INCLUDE" "DIRS;PUBLIC_LIBS;PRIVATE_LIBS;TEST_LIBS;EXCLUDE" ${ARGN})
  if(NOT M_DIRS)
    set(M_DIRS .)
  endif()
  set(srcs)
  set(tests)
  foreach(d IN LISTS M_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    file(GLOB t CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/tests/*.cpp)
    list(APPEND srcs ${s})
    list(APPEND tests ${t})
  endforeach()
  foreach(x IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  list(FILTER srcs EXCLUDE REGEX "_(bench|fuzz)\\.cpp$")

  if(NOT M_INCLUDE)
    set(M_INCLUDE ${CMAKE_SOURCE_DIR})
  endif()
  if(kind STREQUAL "INTERFACE" OR NOT srcs)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${M_INCLUDE})
    target_link_libraries(${target} INTERFACE ${M_PUBLIC_LIBS} ${M_PRIVATE_LIBS})
  else()
    add_library(${target} ${kind} ${srcs})
    target_include_directories(${target} PUBLIC ${M_INCLUDE})
    target_link_libraries(${target} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  endif()

  # The fuzz tree runs only its fuzz targets; the tests run in the others.
  if(tests AND NOT KALMORA_FUZZ)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${M_PRIVATE_LIBS} ${M_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE
      KALMORA_TESTDATA="${KALMORA_TESTDATA}"
      KALMORA_BUILD_DIR="${CMAKE_BINARY_DIR}"
      KALMORA_CACHE_DIR="${KALMORA_CACHE}")
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${target})
  endif()
endfunction()
