# Compares VariantChangeType over a grid of values (optifix_variant_conversions) between
# our Linux layer and Windows' oleaut32 as Wine implements it:
#   cmake -DNATIVE_TOOL=<Linux tool> -DWINDOWS_TOOL=<.exe> -DEMULATOR=<wine runner> -P compare_variant_conversions.cmake
# Every line must agree except for the sources below, where the two are known to differ
# and Windows' own behaviour is not established; the Linux layer pins its own rule there.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_support.cmake)
require_definitions(NATIVE_TOOL WINDOWS_TOOL EMULATOR)
require_native_tool(${NATIVE_TOOL})

set(known_differences
  # NaN to integers (Wine returns saturated values, different ones in its 32- and 64-bit
  # builds) and NaN or infinities to text ("NAN", "INF"): our layer rejects them.
  "^R[48] -?nan "
  "^R[48] -?inf .* -> 8:"
  # A thousands separator after the decimal point: Wine skips it ("1.000,5" is 1.0005).
  "^BSTR \"1\\.000,5\""
  # Text below the smallest float: Wine overflows to R4 and is one unit off in R8.
  "^BSTR \"1e-50\"")

execute_process(COMMAND ${NATIVE_TOOL} OUTPUT_VARIABLE native RESULT_VARIABLE native_result)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=en_US.UTF-8 ${EMULATOR} ${WINDOWS_TOOL}
                OUTPUT_VARIABLE windows RESULT_VARIABLE windows_result)
if(NOT native_result EQUAL 0 OR NOT windows_result EQUAL 0)
  message(FATAL_ERROR "the Linux tool exited with ${native_result}, the Windows one with ${windows_result}")
endif()
string(REPLACE ";" "\\;" native "${native}")
string(REPLACE ";" "\\;" windows "${windows}")
string(STRIP "${native}" native)
string(STRIP "${windows}" windows)
string(REPLACE "\n" ";" native_lines "${native}")
string(REPLACE "\n" ";" windows_lines "${windows}")
list(LENGTH native_lines count)
list(LENGTH windows_lines windows_count)
if(NOT count EQUAL windows_count OR count LESS 1000)
  message(FATAL_ERROR "the Linux tool printed ${count} lines, the Windows one ${windows_count}")
endif()

set(differences "")
set(known 0)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET native_lines ${i} a)
  list(GET windows_lines ${i} b)
  if(a STREQUAL b)
    continue()
  endif()
  set(is_known FALSE)
  foreach(pattern IN LISTS known_differences)
    if(a MATCHES "${pattern}")
      set(is_known TRUE)
    endif()
  endforeach()
  if(is_known)
    math(EXPR known "${known} + 1")
  else()
    string(APPEND differences "\n  Linux:   ${a}\n  Windows: ${b}")
  endif()
endforeach()

if(differences)
  message(FATAL_ERROR "VariantChangeType differs:${differences}")
endif()
math(EXPR agreed "${count} - ${known}")
message(STATUS "${agreed} of ${count} conversions agree; ${known} differ in the known cases")
