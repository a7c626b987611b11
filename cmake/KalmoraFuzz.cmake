# kalmora_fuzz(<target>
#              SOURCES <files>...  [LIBS <libs>...]
#              [SEEDS <command> [args]...]   # writes seed inputs into the folder given as its last argument
#              [SECONDS <budget>]            # default 60
#              [ARGS <extra libFuzzer flags>...])
#
# Only with KALMORA_FUZZ (scripts/test --fuzz, clang): builds a libFuzzer
# target and two CTest tests: <target>_seeds fills build/fuzz/<target> with
# the seeds, then <target> fuzzes from them for the time budget. A crash, a
# sanitizer report, a run longer than the timeout or a leak fails the test;
# libFuzzer leaves the input as crash-*/timeout-* in the test's folder.
# Long runs by hand: build/fuzz/<target>.sh [seconds] (same corpus, flags).
# Inputs that once failed, kept in testdata/fuzz/<target>/, are read too.
function(kalmora_fuzz target)
  if(NOT KALMORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;SEEDS;ARGS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(_dir ${CMAKE_BINARY_DIR}/fuzz)
  set(_corpus ${_dir}/${target})
  set(_flags -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=4096 ${F_ARGS})
  if(F_SEEDS)
    add_test(NAME ${target}_seeds COMMAND ${F_SEEDS} ${_corpus})
  else()
    add_test(NAME ${target}_seeds COMMAND ${CMAKE_COMMAND} -E make_directory ${_corpus})
  endif()
  set_tests_properties(${target}_seeds PROPERTIES FIXTURES_SETUP ${target}_corpus LABELS fuzz)
  set(_regressions)
  if(EXISTS ${CMAKE_SOURCE_DIR}/testdata/fuzz/${target})
    set(_regressions ${CMAKE_SOURCE_DIR}/testdata/fuzz/${target})
  endif()
  add_test(NAME ${target} COMMAND ${target} -max_total_time=${F_SECONDS} ${_flags} ${_corpus} ${_regressions})
  math(EXPR _timeout "${F_SECONDS} * 3 + 120")
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED ${target}_corpus TIMEOUT ${_timeout} LABELS fuzz
                       ENVIRONMENT "QVD_CPP_MIN_LOG_LEVEL=FATAL")
  string(REPLACE ";" " " _flag_text "${_flags}")
  file(GENERATE OUTPUT ${_dir}/${target}.sh CONTENT
"#!/bin/sh
# Fuzzes ${target} from its corpus for \${1:-600} seconds; extra arguments go to libFuzzer.
t=\${1:-600}; [ $# -gt 0 ] && shift
cd '${_dir}' && QVD_CPP_MIN_LOG_LEVEL=FATAL exec '$<TARGET_FILE:${target}>' -max_total_time=\$t -print_final_stats=1 ${_flag_text} \"$@\" '${_corpus}' ${_regressions}
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
