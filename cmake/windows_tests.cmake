# The tests of the Windows build, run under wine.
#
# GoogleTest is built from Debian's sources. The POSIX test support that needs
# libvterm or pseudo-terminals is left out, and so is every test that uses it
# or a POSIX system header: a test file is taken when none of its own
# includes is one of those. Windows-only tests live in tests/windows/.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

set(ZEP_WIN_TEST_BLOCKED_INCLUDES
  "support/door_fixture.h" "support/game_fixture.h" "support/vterm_screen.h"
  "support/child_process.h" "support/fork_children.h"
  "driver_test_util.h")
set(ZEP_WIN_TEST_BLOCKED_SYSTEM
  "<unistd.h>" "<poll.h>" "<pty.h>" "<termios.h>" "<fcntl.h>" "<signal.h>" "<vterm.h>"
  "<sys/" "<netinet/" "<arpa/" "<dirent.h>")

# Portable otherwise, but calling C library functions Windows lacks.
set(ZEP_WIN_TEST_EXCLUDED platform/clock_test.cpp)

# Single cases that check what only POSIX file systems do.
#   door: a drop file's name is matched case-sensitively (Windows file names
#         are not).
set(ZEP_WIN_TEST_SKIP_door "ReadDropFile.OpensThePathAsGiven")
# The serial cases run on their own, with a COM port mapped for them (below).
set(ZEP_WIN_TEST_SKIP_windows "SerialPty*")

function(zep_windows_usable_source src out)
  foreach(excluded ${ZEP_WIN_TEST_EXCLUDED})
    if(src STREQUAL "${CMAKE_SOURCE_DIR}/tests/${excluded}")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    foreach(blocked ${ZEP_WIN_TEST_BLOCKED_INCLUDES})
      string(FIND "${line}" "\"${blocked}\"" at)
      if(at GREATER -1)
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
      string(FIND "${line}" "/${blocked}\"" at)
      if(at GREATER -1)
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
    endforeach()
    foreach(blocked ${ZEP_WIN_TEST_BLOCKED_SYSTEM})
      string(FIND "${line}" "${blocked}" at)
      if(at GREATER -1)
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
add_library(zep_test_support STATIC ${tests_dir}/support/temp_dir.cpp
            ${tests_dir}/support/fake_clock.cpp)
target_include_directories(zep_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${tests_dir})
target_link_libraries(zep_test_support PUBLIC zep_game zep_editor zep_data_door zep_data zep_door zep_comm
                      zep_platform gtest)

# The wine prefix is made once, before any test (the serial cases put a device
# link into it, which must not come before wine has made the prefix).
add_test(NAME windows_wine_prefix COMMAND ${CMAKE_BINARY_DIR}/wine-run cmd /c exit 0)
set_tests_properties(windows_wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

foreach(layer platform comm door data game editor windows)
  file(GLOB candidates CONFIGURE_DEPENDS ${tests_dir}/${layer}/*.cpp)
  set(srcs "")
  foreach(src ${candidates})
    zep_windows_usable_source(${src} usable)
    if(usable)
      list(APPEND srcs ${src})
    endif()
  endforeach()
  if(srcs)
    add_executable(test_${layer} ${srcs})
    target_link_libraries(test_${layer} PRIVATE zep_test_support gtest_main ws2_32)
    target_compile_definitions(test_${layer} PRIVATE
      ZEP_STAGE_DIR="${ZEP_STAGE_DIR}"
      ZEP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ZEP_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(layer STREQUAL "windows")
      add_dependencies(test_windows stage)
    endif()
    # One wine process per test binary: starting wine for every single
    # case would cost more than the cases themselves.
    set(filter "")
    if(ZEP_WIN_TEST_SKIP_${layer})
      string(REPLACE ";" ":" skipped "${ZEP_WIN_TEST_SKIP_${layer}}")
      set(filter "--gtest_filter=-${skipped}")
    endif()
    add_test(NAME test_${layer} COMMAND test_${layer} ${filter})
    set_tests_properties(test_${layer} PROPERTIES LABELS ${layer} TIMEOUT 600
                         FIXTURES_REQUIRED wine_prefix)
  endif()
endforeach()

# The serial driver on COM7, which wine maps to a pseudo-terminal for the run.
# The test starts over each time (the hang-up case closes the far end).
find_package(Python3 COMPONENTS Interpreter)
if(TARGET test_windows AND Python3_FOUND)
  foreach(case SerialPtyTest.BytesGoOutAndComeBack SerialPtyTest.OneByteSendsArriveWholeAndInOrder
               SerialPtyTest.AHangUpEndsTheCarrierAndAWaitingRead
               SerialPtyAdopt.TheBbsHandleGetsTheSerialDriverAndStaysOpen
               SerialPtyStuck.ALineThatTakesNothingStillLetsTheSessionEnd)
    add_test(NAME test_windows_serial_${case}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/pty-echo.py
                     ${ZEP_WINEPREFIX}/dosdevices/com7 --
                     ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:test_windows>
                     --gtest_filter=${case})
    set_tests_properties(test_windows_serial_${case} PROPERTIES
      LABELS windows ENVIRONMENT ZEP_TEST_COM_PORT=7 RESOURCE_LOCK com7 TIMEOUT 60
      FIXTURES_REQUIRED wine_prefix)
  endforeach()
endif()

# Local sessions at the console: wine shows the console on the terminal it
# runs in, here a pseudo-terminal the script drives.
if(Python3_FOUND)
  add_test(NAME test_windows_console
           COMMAND ${Python3_EXECUTABLE} ${tests_dir}/windows/console_session_test.py
                   ${CMAKE_BINARY_DIR}/wine-run ${ZEP_STAGE_DIR})
  set_tests_properties(test_windows_console PROPERTIES
    LABELS windows TIMEOUT 180 FIXTURES_REQUIRED wine_prefix)
endif()
