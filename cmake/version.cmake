# Writes the program version into a C++ source (run at every build, from the
# build's custom target zep_version; the file changes only when the version
# does, so nothing is rebuilt otherwise).
#   -DSOURCE_DIR=<checkout> -DOUTPUT=<file.cpp>
# The version is the first line of VERSION, plus the commit when the source
# is a git checkout ("0.9.0 (commit 1f0fdf2)"); a source without git history
# (an unpacked source archive) gives the VERSION line alone.
file(STRINGS "${SOURCE_DIR}/VERSION" version_lines LIMIT_COUNT 1)
list(GET version_lines 0 version)
string(STRIP "${version}" version)
set(text "${version}")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    set(text "${version} (commit ${commit})")
  endif()
endif()
set(contents "// Written by cmake/version.cmake from VERSION; not edited by hand.\n#include \"platform/version.h\"\n\nconst char* zep_version() {\n    return \"${text}\";\n}\n\nconst char* zep_release() {\n    return \"${version}\";\n}\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL contents)
  file(WRITE "${OUTPUT}" "${contents}")
endif()
