# Compares the string tables of a Windows plug-in file, as Wine's LoadStringW returns
# them, with those of the Linux build, language by language:
#   cmake -DNATIVE_TOOL=<Linux optifix_string_tables> -DWINDOWS_TOOL=<optifix_string_tables.exe>
#         -DEMULATOR=<wine runner> -DPLUGIN=<plug-in file> -P compare_string_tables.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_support.cmake)
require_definitions(NATIVE_TOOL WINDOWS_TOOL EMULATOR PLUGIN)
require_native_tool(${NATIVE_TOOL})

# Primary language id and a locale of it: Wine picks the resource language from LC_ALL.
set(languages "7 de_DE" "9 en_US" "12 fr_FR" "17 ja_JP" "25 ru_RU")

set(failures "")
foreach(entry IN LISTS languages)
  separate_arguments(entry)
  list(GET entry 0 id)
  list(GET entry 1 locale)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LANGUAGE LC_ALL=C ${NATIVE_TOOL} - ${id}
    OUTPUT_VARIABLE native RESULT_VARIABLE native_result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LANGUAGE LC_ALL=${locale}.UTF-8 ${EMULATOR} ${WINDOWS_TOOL} ${PLUGIN} ${id}
    OUTPUT_VARIABLE windows RESULT_VARIABLE windows_result)
  if(NOT native_result EQUAL 0 OR NOT windows_result EQUAL 0)
    list(APPEND failures "${locale}: the Linux tool exited with ${native_result}, the Windows one with ${windows_result}")
  elseif(NOT native STREQUAL windows)
    list(APPEND failures "${locale}: the tables differ\n--- Linux\n${native}--- Windows\n${windows}")
  else()
    string(REGEX MATCHALL "\n" lines "${native}")
    list(LENGTH lines count)
    message(STATUS "${locale}: the same ${count} strings")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
