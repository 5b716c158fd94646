# The Windows build (cross-compiled with cmake/mingw-i686.cmake): what differs
# from the POSIX tree, kept in one place.

# Tools that only run on POSIX systems. (Sources that only POSIX systems can
# build carry the _posix suffix and are left out by name.)
set(ZEP_POSIX_ONLY_TOOLS telnetd)
# Executables of the POSIX tree that the Windows build does not ship.
set(ZEP_POSIX_ONLY_APPS zep_dos)

# Programs built here run under wine: the data compilers while staging, and
# the tests. Each run uses a wine prefix inside the build directory, so
# nothing depends on ~/.wine, and wine's own messages are kept quiet.
set(ZEP_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

