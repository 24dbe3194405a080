# Compares the Lens Profile frames of a Windows plug-in file (under Wine) with the Linux
# file's, line by line (optifix_profile_frames):
#   cmake -DNATIVE_TOOL=... -DNATIVE_PLUGIN=... -DWINDOWS_TOOL=... -DPLUGIN=... -DEMULATOR=...
#         -P compare_profile_frames.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../windows/script_support.cmake)
require_definitions(NATIVE_TOOL NATIVE_PLUGIN WINDOWS_TOOL PLUGIN EMULATOR)
require_native_tool(${NATIVE_TOOL})

execute_process(COMMAND ${NATIVE_TOOL} ${NATIVE_PLUGIN} OUTPUT_VARIABLE native RESULT_VARIABLE native_result)
execute_process(COMMAND ${EMULATOR} ${WINDOWS_TOOL} ${PLUGIN} OUTPUT_VARIABLE windows RESULT_VARIABLE windows_result)
if(NOT native_result EQUAL 0 OR NOT windows_result EQUAL 0)
  message(FATAL_ERROR "the Linux tool exited with ${native_result}, the Windows one with ${windows_result}")
endif()
string(STRIP "${native}" native)
string(STRIP "${windows}" windows)
string(REPLACE "\r" "" windows "${windows}")
string(REPLACE "\n" ";" native_lines "${native}")
list(LENGTH native_lines count)
if(count LESS 56)
  message(FATAL_ERROR "the Linux tool printed ${count} lines")
endif()
if(NOT native STREQUAL windows)
  message(FATAL_ERROR "the frames differ:\nLinux:\n${native}\nWindows:\n${windows}")
endif()
message(STATUS "${count} frames agree")
