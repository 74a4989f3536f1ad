# The DOS fake emulator, assembled with nasm, and the tests that start it in the real DOSBox,
# headless. scripts/setup-deps installs both; CI must not leave these tests out.
find_program(TOV_NASM nasm)
find_program(TOV_DOSBOX dosbox)
if(NOT TOV_NASM OR NOT TOV_DOSBOX)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "nasm and dosbox are needed for the DOSBox tests (scripts/setup-deps)")
  endif()
  message(WARNING "nasm or dosbox not found: the DOSBox tests are left out (scripts/setup-deps)")
  return()
endif()

set(TOV_DOSFAKE ${CMAKE_CURRENT_BINARY_DIR}/dosfake.exe)
add_custom_command(OUTPUT ${TOV_DOSFAKE}
  COMMAND ${TOV_NASM} -f bin -o ${TOV_DOSFAKE} ${CMAKE_CURRENT_SOURCE_DIR}/dosfake.asm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dosfake.asm
  COMMENT "Assembling the DOS fake emulator"
  VERBATIM)
add_custom_target(dosfake DEPENDS ${TOV_DOSFAKE})

add_executable(dosboxtests dosbox_test.cpp)
add_dependencies(dosboxtests dosfake)
target_compile_definitions(dosboxtests PRIVATE DOSFAKE_PATH="${TOV_DOSFAKE}")
target_link_libraries(dosboxtests PRIVATE tovlaunch tovimages tovsettings tovcommon tovtestsupport
  GTest::gtest_main)
tov_warnings(dosboxtests)
gtest_discover_tests(dosboxtests PROPERTIES TIMEOUT 120)
