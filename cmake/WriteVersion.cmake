cmake_minimum_required(VERSION 3.25)
# Run at every build (cmake -P): writes OUTPUT with the version the program
# reports, VERSION plus the commit when SOURCE_DIR is a git checkout of its
# own, marked "modified" when tracked files differ from it. Without git, in
# an unpacked tarball or where git refuses the tree, the version stands alone.
# The file is rewritten only when its text changes, so a build after a
# commit recompiles one file and a build without one recompiles nothing.
set(text "${VERSION}")
if(GIT AND EXISTS "${GIT}")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A tarball unpacked inside some other checkout is not that checkout.
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(NOT top STREQUAL source)
      set(failed 1)
    endif()
  endif()
  if(NOT failed)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=12 --verify -q HEAD
                    OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT failed AND commit)
    # No optional locks: a build must not take the index from a git that runs beside it.
    execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND changes)
      set(text "${VERSION} (${commit}, modified)")
    else()
      set(text "${VERSION} (${commit})")
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "#define OVEL_VERSION_TEXT \"@text@\"\n" @ONLY)
