# Checks a built plug-in file the way a Windows host sees it, from `objdump -p`:
#   cmake -DOBJDUMP=<objdump> -DFILE=<plug-in> -DMAGIC=PE32|PE32+
#         -DHOST_DLL=<host library file name> -DHOST_IMPORT=<decorated name> -P check_plugin_file.cmake
# - the file is a DLL of the expected kind (PE32 or PE32+);
# - it exports exactly one name, getFilterFactory, undecorated;
# - it imports exactly HOST_IMPORT from HOST_DLL and otherwise only from system DLLs
#   (so no C++, GCC or thread runtime DLL has to travel with it).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_support.cmake)
require_definitions(OBJDUMP FILE MAGIC HOST_DLL HOST_IMPORT)

# DLLs every Windows installation has; anything else would have to ship with the file.
set(system_dlls kernel32.dll msvcrt.dll ole32.dll oleaut32.dll user32.dll comctl32.dll comdlg32.dll gdi32.dll
    advapi32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump -p ${FILE} failed")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(failures "")
set(magic "")
set(is_dll FALSE)
set(exports "")
set(section "")
set(current_dll "")
set(imported_dlls "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Magic[\t ]+[0-9a-f]+[\t ]+\\((PE32\\+?)\\)")
    set(magic "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[\t ]+DLL$")
    set(is_dll TRUE)
  elseif(line MATCHES "^The Import Tables")
    set(section imports)
  elseif(line MATCHES "^The Export Tables")
    set(section exports)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section export_names)
  elseif(line MATCHES "^[A-Z]")
    # Any other top-level heading ends the table being read.
    set(section "")
  elseif(section STREQUAL "imports" AND line MATCHES "^[\t ]+DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" current_dll)
    list(APPEND imported_dlls "${current_dll}")
    set(imports_${current_dll} "")
  elseif(section STREQUAL "imports" AND current_dll AND line MATCHES "^[\t ]+[0-9a-f]+[\t ]+[0-9]+[\t ]+(.+)$")
    list(APPEND imports_${current_dll} "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "export_names" AND line MATCHES "^[\t ]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(NOT magic STREQUAL MAGIC)
  list(APPEND failures "file kind is '${magic}', expected ${MAGIC}")
endif()
if(NOT is_dll)
  list(APPEND failures "not a DLL")
endif()
if(NOT exports STREQUAL "getFilterFactory")
  list(APPEND failures "exports are '${exports}', expected exactly getFilterFactory")
endif()

string(TOLOWER "${HOST_DLL}" host_dll)
if(NOT host_dll IN_LIST imported_dlls)
  list(APPEND failures "nothing imported from ${HOST_DLL}")
elseif(NOT imports_${host_dll} STREQUAL HOST_IMPORT)
  list(APPEND failures "imports from ${HOST_DLL} are '${imports_${host_dll}}', expected exactly ${HOST_IMPORT}")
endif()
foreach(dll IN LISTS imported_dlls)
  if(NOT dll STREQUAL host_dll AND NOT dll IN_LIST system_dlls)
    list(APPEND failures "imports from ${dll}, which is neither a system DLL nor the host library")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${FILE}:\n  ${failures}")
endif()
message(STATUS "${FILE}: ${MAGIC} DLL, exports getFilterFactory, imports ${HOST_IMPORT} from ${HOST_DLL} and only system DLLs besides (${imported_dlls})")
