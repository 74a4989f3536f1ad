# Every test carries ctest labels that say what it needs, so that a kind can be run alone
# (`ctest -L unit` is the quick loop). One kind:
#   unit     no display, starts no program, each case under a second
#   process  starts programs of ours (the fake emulator, the launcher, a helper), no display
#   window   a window, on Qt's offscreen platform or under Xvfb
#   runner   the real Wine or DOSBox
# and, besides, `root` when some of its cases need root (they mount a file system or give a file
# to another user) and skip without it, and `slow` when a case takes over five seconds.
# The `labels` test fails when a test carries none.
set(TOV_TEST_KINDS unit process window runner)
set(TOV_TEST_MARKS root slow)

# Checks `kind` and the marks after it, and puts them into `out` as a label list.
function(tov_testlabels out kind)
  if(NOT kind IN_LIST TOV_TEST_KINDS)
    message(FATAL_ERROR "test kind '${kind}' is none of: ${TOV_TEST_KINDS}")
  endif()
  foreach(mark IN LISTS ARGN)
    if(NOT mark IN_LIST TOV_TEST_MARKS)
      message(FATAL_ERROR "test label '${mark}' is none of: ${TOV_TEST_MARKS}")
    endif()
  endforeach()
  set(${out} ${kind} ${ARGN} PARENT_SCOPE)
endfunction()

# Splits `args` into the labels at its front (kind, then marks) and the rest.
macro(tov_splitlabels args)
  set(_tov_labels "")
  set(_tov_rest ${args})
  list(POP_FRONT _tov_rest _tov_kind)
  list(LENGTH _tov_rest _tov_left)
  while(_tov_left GREATER 0)
    list(GET _tov_rest 0 _tov_next)
    if(NOT _tov_next IN_LIST TOV_TEST_MARKS)
      break()
    endif()
    list(POP_FRONT _tov_rest _tov_mark)
    list(APPEND _tov_labels ${_tov_mark})
    list(LENGTH _tov_rest _tov_left)
  endwhile()
  tov_testlabels(_tov_labels ${_tov_kind} ${_tov_labels})
endmacro()

# tov_discovertests(<target> <kind> [root] [slow] [gtest_discover_tests options...]):
# every test of the GoogleTest program `target` with these labels.
function(tov_discovertests target)
  tov_splitlabels("${ARGN}")
  # gtest_discover_tests' PROPERTIES split a list value on the way, so the labels are set by a
  # file of our own that ctest reads after the list of discovered tests. That list leaves out
  # names holding brackets, which only a parameter's printed value brings: hence no such values.
  gtest_discover_tests(${target} ${_tov_rest} NO_PRETTY_VALUES TEST_LIST ${target}_TESTS)
  set(labelfile "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labelfile}"
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${_tov_labels}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labelfile}")
  set_property(TARGET ${target} PROPERTY TOV_TEST_LABELS "${_tov_labels}")
endfunction()

# tov_slowcases(<target> <test name>...): marks single cases of a program that tov_discovertests
# labelled as `slow` besides, where its other cases are quick. Names are ctest's, prefix included.
function(tov_slowcases target)
  get_property(labels TARGET ${target} PROPERTY TOV_TEST_LABELS)
  if(NOT labels)
    message(FATAL_ERROR "tov_slowcases: ${target} has no labels from tov_discovertests")
  endif()
  list(APPEND labels slow)
  list(REMOVE_DUPLICATES labels)
  set(cases "")
  foreach(name IN LISTS ARGN)
    string(APPEND cases " [==[${name}]==]")
  endforeach()
  file(APPEND "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake"
       "foreach(case IN ITEMS${cases})\n"
       "  list(FIND ${target}_TESTS \"\${case}\" at)\n"
       "  if(NOT at EQUAL -1)\n"
       "    set_tests_properties(\"\${case}\" PROPERTIES LABELS \"${labels}\")\n"
       "  endif()\n"
       "endforeach()\n")
endfunction()

# tov_labeltests(<kind> [root] [slow] TESTS <name>...): labels tests made by add_test.
function(tov_labeltests)
  tov_splitlabels("${ARGN}")
  cmake_parse_arguments(arg "" "" "TESTS" ${_tov_rest})
  if(NOT arg_TESTS OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tov_labeltests(<kind> [marks] TESTS <name>...)")
  endif()
  set_tests_properties(${arg_TESTS} PROPERTIES LABELS "${_tov_labels}")
endfunction()

# tov_qtestcases(<target> <kind> [root] [slow] NAME <name> [ARGS <word>...] [ONLY <function>]
#                [ENVIRONMENT <var=value>...] [TIMEOUT <seconds>]):
# every case (of the one function ONLY names, if given) of the Qt Test program `target` as a
# ctest entry of its own, named
# "<name>.<function>" or "<name>.<function>:<row>", each run as `target <ARGS> <function>[:<row>]`,
# so that a program of many slow cases runs them side by side. The cases are listed when ctest
# starts (`target -datatags`), so a new function or row needs no change here.
function(tov_qtestcases target)
  tov_splitlabels("${ARGN}")
  cmake_parse_arguments(arg "" "NAME;TIMEOUT;ONLY" "ARGS;ENVIRONMENT" ${_tov_rest})
  if(NOT arg_NAME OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tov_qtestcases(<target> <kind> [marks] NAME <name> ...)")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}_cases.cmake")
  string(CONCAT content
       "set(program [==[$<TARGET_FILE:${target}>]==])\n"
       "set(name [==[${arg_NAME}]==])\n"
       "set(arguments [==[${arg_ARGS}]==])\n"
       "set(only [==[${arg_ONLY}]==])\n"
       "set(environment [==[${arg_ENVIRONMENT}]==])\n"
       "set(labels [==[${_tov_labels}]==])\n"
       "set(timeout ${arg_TIMEOUT})\n"
       "set(cmake [==[${CMAKE_COMMAND}]==])\n"
       "include([==[${TOV_QTESTCASES_SCRIPT}]==])\n")
  file(GENERATE OUTPUT "${script}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
set(TOV_QTESTCASES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/qtestcases.cmake")
