# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model, so that
# std::thread and std::mutex are available to the tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(OPTIFIX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
