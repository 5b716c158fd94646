# The tests of the Windows build, run under wine.
#
# GoogleTest is built from Debian's sources. The POSIX test support that needs
# libvterm or pseudo-terminals is left out; the tests that run are listed
# below. Windows-only tests live in tests/windows/.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

# The test files that run under Windows, by layer: those that need neither
# the POSIX test support (libvterm, pseudo-terminals, child processes) nor a
# POSIX system header. A new portable test goes into this list.
set(ZEP_WIN_TESTS_text pipe_text_test)
set(ZEP_WIN_TESTS_platform console_test file_modes_test hmac_test key_decoder_test
    program_exit_test scripted_backend_test)
set(ZEP_WIN_TESTS_comm fossil_dos_services_test fossil_port_test ring_buffer_test
    telnet_protocol_test)
set(ZEP_WIN_TESTS_door ansi_test bbs_drop_files_test caller_charset_test caller_keys_test
    dos_profile_test drop_files_test)
set(ZEP_WIN_TESTS_data catalogue_test file_journal_layout_test message_source_test records_test
    shipped_data_test)
set(ZEP_WIN_TESTS_league address_config_test league_test standings_file_test)
set(ZEP_WIN_TESTS_game event_screens_test)
set(ZEP_WIN_TESTS_editor catalogue_editor_test console_test fatal_test menu_test
    message_editor_test player_editor_test program_test reset_test stored_colour_test)
set(ZEP_WIN_TESTS_windows console_keys_test console_wait_test door32_ports_test
    fossil_pipe_test file_locks_test file_test
    program_test remote_session_test serial_port_test serial_pty_test telnet_port_test)

# Single cases that check what only POSIX file systems do.
#   door: a drop file's name is matched case-sensitively (Windows file names
#         are not).
set(ZEP_WIN_TEST_SKIP_door "ReadDropFile.OpensThePathAsGiven")
# The serial cases run on their own, with a COM port mapped for them, and the
# console's on a terminal (below).
set(ZEP_WIN_TEST_SKIP_windows "SerialPty*" "ConsoleWait*")

set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
add_library(zep_test_support STATIC ${tests_dir}/support/temp_dir.cpp
            ${tests_dir}/support/fake_clock.cpp)
target_include_directories(zep_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${tests_dir})
target_link_libraries(zep_test_support PUBLIC zep_game zep_editor zep_data zep_door zep_comm
                      zep_platform gtest)

# The wine prefix is made once, before any test (the serial cases put a device
# link into it, which must not come before wine has made the prefix).
add_test(NAME windows_wine_prefix COMMAND ${CMAKE_BINARY_DIR}/wine-run cmd /c exit 0)
set_tests_properties(windows_wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

foreach(layer text platform comm door data league game editor windows)
  set(srcs "")
  foreach(test ${ZEP_WIN_TESTS_${layer}})
    list(APPEND srcs ${tests_dir}/${layer}/${test}.cpp)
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
      # Windows' own headers want a set order (winsock2.h before
      # windows.h), which one file's includes cannot keep for the next in
      # a unity build: these files compile one at a time.
      set_target_properties(test_windows PROPERTIES UNITY_BUILD OFF)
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
               SerialPtyTest.AHangUpEndsALongWaitAtOnce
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

# The console's key wait, on the console wine makes on a pseudo-terminal.
if(TARGET test_windows AND Python3_FOUND)
  add_test(NAME test_windows_console_wait
           COMMAND ${Python3_EXECUTABLE} ${tests_dir}/windows/in_console.py
                   ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:test_windows>
                   --gtest_filter=ConsoleWait*)
  set_tests_properties(test_windows_console_wait PROPERTIES
    LABELS windows ENVIRONMENT ZEP_TEST_CONSOLE=1 TIMEOUT 180 FIXTURES_REQUIRED wine_prefix)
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
