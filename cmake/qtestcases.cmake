# Read by ctest for each tov_qtestcases program (cmake/testlabels.cmake), with `program`, `name`,
# `arguments`, `only` (a function's name, or empty for all), `environment`, `labels`, `timeout`
# and `cmake` set: adds one test a case.
# A program that is missing or cannot list its cases gives one failing test that says so, never
# silently none.
set(listing "")
set(status 1)
if(EXISTS "${program}")
  execute_process(COMMAND "${cmake}" -E env ${environment} "${program}" -datatags
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                  TIMEOUT 60)
endif()
if(NOT status EQUAL 0)
  add_test("${name}.cases" "${cmake}" -E echo
           "cannot list the cases of ${program} (${status}): ${errors}")
  set_tests_properties("${name}.cases" PROPERTIES LABELS "${labels}" WILL_FAIL TRUE)
  # WILL_FAIL inverts an echo's success into the failure this is.
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "<class> <function>" or "<class> <function> <row>"; a function's name holds no blank.
  if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
    continue()
  endif()
  set(case "${CMAKE_MATCH_1}")
  if(only AND NOT case STREQUAL only)
    continue()
  endif()
  if(CMAKE_MATCH_3)
    string(APPEND case ":${CMAKE_MATCH_3}")
  endif()
  add_test("${name}.${case}" "${program}" ${arguments} "${case}")
  set_tests_properties("${name}.${case}" PROPERTIES LABELS "${labels}" TIMEOUT "${timeout}"
                       ENVIRONMENT "${environment}")
endforeach()
