# Checks that the plug-in file's per-frame and table code computes with SSE, not the x87
# unit (which rounds differently), from its disassembly: the map and gain computations
# and the kernels, and every function they call.
#   cmake -DOBJDUMP=<objdump> -DNM=<nm> -DFILE=<plug-in> -DBITS=32|64 -P check_sse_arithmetic.cmake
# Loads and stores of the x87 stack are allowed: the 32-bit calling convention returns
# floats there.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_support.cmake)
require_definitions(OBJDUMP NM FILE BITS)

set(hot_pattern "computeArctanMap|computeCubicMap|arctanGeometry|fitsFrame|computeGainMap|VignettingPowerTable6filled|remap(Y800|Y16|Rgb24|Rgb32|Frame)|gain(Y800|Y16|Rgb24|Rgb32)|applyGain|processFrame")
# x87 arithmetic and conversions; plain fld/fst/fstp/fxch and the control word are data moves.
set(x87_pattern "\t(f(add|sub|mul|div|sqrt|patan|ptan|sin|cos|yl2x|2xm1|scale|rndint|prem|abs|chs|xtract|com|ucom|tst|xam|i[a-z]+|bld|bstp)[a-z0-9]*)[ \n]")
# Called functions that may use the x87 unit, and why that is harmless:
#  - sqrtf, sqrt: reached only for negative arguments (the compiler inlines the SSE
#    square root and calls the library to set errno);
#  - pow on 32-bit: the 32-bit runtime has no SSE pow; it fills the power table once per
#    process, in extended precision, and the result is rounded to double then float.
set(allowed_callees "^_?_?(sqrtf|sqrt)$")
if(BITS EQUAL 32)
  string(APPEND allowed_callees "|^_pow$")
endif()
# The file holds both precision policies' computations; the filters run their bitness's.
if(BITS EQUAL 32)
  set(unused_policy SinglePrecisionMath)
else()
  set(unused_policy DoublePrecisionMath)
endif()

execute_process(COMMAND ${NM} -n ${FILE} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm ${FILE} failed")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [tT] [^\n]+" entries "${symbols}")
# Each function's code runs from its address to the next higher one (objdump's
# --disassemble=NAME would run on over the file's local functions that follow).
set(hot "")
set(pending "")
set(pending_address "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE " .*" "" address "${entry}")
  string(REGEX REPLACE "^[0-9a-f]+ [tT] " "" name "${entry}")
  if(NOT address STREQUAL pending_address)
    foreach(previous IN LISTS pending)
      set("end_${previous}" ${address})
    endforeach()
    set(pending "")
    set(pending_address ${address})
  endif()
  set("start_${name}" ${address})
  list(APPEND pending "${name}")
  if(name MATCHES "${hot_pattern}" AND NOT name MATCHES "^\\.text|vector|\\.part\\.|\\.cold|${unused_policy}")
    list(APPEND hot "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES hot)
list(LENGTH hot hot_count)
if(hot_count LESS 20)
  message(FATAL_ERROR "only ${hot_count} per-frame functions found in ${FILE}: are its symbols stripped?")
endif()

set(failures "")
set(callees "")
function(check_function name)
  if(DEFINED "start_${name}" AND DEFINED "end_${name}")
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --start-address=0x${start_${name}}
                            --stop-address=0x${end_${name}} ${FILE} OUTPUT_VARIABLE body)
  else()
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --disassemble=${name} ${FILE} OUTPUT_VARIABLE body)
  endif()
  string(REGEX MATCHALL "${x87_pattern}" found "${body}")
  if(found)
    string(REGEX REPLACE "[\t\n ]" "" found "${found}")
    list(REMOVE_DUPLICATES found)
    list(JOIN found " " found)
    set(failures "${failures}\n  ${name}: ${found}" PARENT_SCOPE)
  endif()
  string(REGEX MATCHALL "call +[0-9a-f]+ <[^>+]+>" calls "${body}")
  set(called "")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE ".*<([^>+]+)>" "\\1" target "${call}")
    list(APPEND called "${target}")
  endforeach()
  set(callees ${callees} ${called} PARENT_SCOPE)
endfunction()

foreach(name IN LISTS hot)
  check_function(${name})
endforeach()
# And what they call, two calls deep: the math library's functions and the ones those
# hand the work to (mingw's powf calls pow).
set(checked "${hot}")
foreach(depth RANGE 1 2)
  list(REMOVE_DUPLICATES callees)
  set(next "${callees}")
  set(callees "")
  foreach(name IN LISTS next)
    if(name IN_LIST checked OR name MATCHES "${allowed_callees}")
      continue()
    endif()
    list(APPEND checked ${name})
    check_function(${name})
  endforeach()
endforeach()
list(LENGTH checked checked_count)
math(EXPR callee_count "${checked_count} - ${hot_count}")

if(failures)
  message(FATAL_ERROR "x87 arithmetic in the per-frame and table code of ${FILE}:${failures}")
endif()
message(STATUS "${FILE}: no x87 arithmetic in ${hot_count} per-frame and table functions and the ${callee_count} functions they call")
