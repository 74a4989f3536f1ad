# cmake -D CTEST=<ctest> -D BUILD=<build folder> -P unlabelledtests.cmake
# Fails, naming them, when tests of the build carry no kind label (cmake/testlabels.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/testlabels.cmake)
list(JOIN TOV_TEST_KINDS "|" kinds)
execute_process(COMMAND ${CTEST} --test-dir ${BUILD} -N -LE "^(${kinds})$"
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT listed MATCHES "Total Tests: 0\n")
  message(FATAL_ERROR "Tests without one of the labels ${TOV_TEST_KINDS} "
                      "(see cmake/testlabels.cmake):\n${listed}")
endif()
