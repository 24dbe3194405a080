# Shared part of the mingw-w64 toolchain files; OPTIFIX_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${OPTIFIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OPTIFIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OPTIFIX_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${OPTIFIX_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${OPTIFIX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${OPTIFIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine; CTest prefixes every test command with this.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# Test programs and the stand-in host library carry their C++ and thread runtimes too,
# so Wine needs nothing from the cross compiler's folders to run them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
