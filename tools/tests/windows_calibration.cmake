# What optifix calibrate finds with the Linux plug-in file holds for a Windows one (for
# the distortion filter and the Lens Profile filter): the state text it saves, loaded by the Windows file under Wine, corrects the bundled
# chessboard photograph as straight as the Linux file does.
#   cmake -DNATIVE_BUILD=<Linux build folder> -DWINDOWS_TOOL=<optifix_state_frame.exe>
#         -DPLUGIN=<Windows plug-in file> -DEMULATOR=<wine runner> -DPHOTO=<png>
#         -DWORK=<folder> -P windows_calibration.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/script_support.cmake)
require_definitions(NATIVE_BUILD WINDOWS_TOOL PLUGIN EMULATOR PHOTO WORK)
set(optifix ${NATIVE_BUILD}/optifix)
require_native_tool(${optifix})
find_program(convert convert)
if(NOT convert)
  message(FATAL_ERROR "ImageMagick's convert is missing (scripts/ensure-deps.sh windows)")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nexited with ${result}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The straightness optifix calibrate prints on a line starting with `label`.
function(straightness text label variable)
  if(NOT text MATCHES "${label} +mean ([0-9.]+) px, RMS [0-9.]+ px, largest ([0-9.]+) px")
    message(FATAL_ERROR "no '${label}' figures in:\n${text}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# Each filter calibrate sets, named for the Windows side by a parameter only it has.
foreach(pair distortion:Strength profile:K1)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 filter)
  list(GET pair 1 parameter)
  # The setting and its figures, found and measured on the Linux file's output.
  run(${optifix} calibrate --language en --filter ${filter} --save-state ${WORK}/state.txt --force ${PHOTO})
  set(linux_report "${out}")
  straightness("${out}" "after:" calibrated)

  # The photograph through the Windows file at that state, and through the Linux one.
  run(${convert} ${PHOTO} -depth 8 gray:${WORK}/photo.raw)
  run(${convert} ${PHOTO} -format "%w %h" info:)
  separate_arguments(size UNIX_COMMAND "${out}")
  list(GET size 0 width)
  list(GET size 1 height)
  run(${CMAKE_COMMAND} -E env LC_ALL=en_US.UTF-8 ${EMULATOR} ${WINDOWS_TOOL} ${PLUGIN} ${WORK}/state.txt
      ${width} ${height} ${WORK}/photo.raw ${WORK}/windows.raw ${parameter})
  execute_process(COMMAND ${optifix} stream --language en --filter ${filter} --state ${WORK}/state.txt
                          --size ${width}x${height} --format Y800
                  INPUT_FILE ${WORK}/photo.raw OUTPUT_FILE ${WORK}/linux.raw RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "optifix stream exited with ${result}: ${err}")
  endif()
  file(SIZE ${WORK}/windows.raw windows_size)
  file(SIZE ${WORK}/linux.raw linux_size)
  if(NOT windows_size EQUAL linux_size)
    message(FATAL_ERROR "the Windows file wrote ${windows_size} bytes, the Linux file ${linux_size}")
  endif()

  # The board in each output, measured alike: as calibrate measures a photograph.
  foreach(side windows linux)
    run(${convert} -size ${width}x${height} -depth 8 gray:${WORK}/${side}.raw ${WORK}/${side}.png)
    run(${optifix} calibrate --language en ${WORK}/${side}.png)
    straightness("${out}" "before:" ${side})
    list(GET ${side} 0 ${side}_mean)
    list(GET ${side} 1 ${side}_largest)
    # Thousandths of a pixel, for integer arithmetic.
    string(REPLACE "." "" ${side}_millis "${${side}_mean}")
    math(EXPR ${side}_millis "${${side}_millis}")
  endforeach()
  file(SHA256 ${WORK}/windows.raw windows_hash)
  file(SHA256 ${WORK}/linux.raw linux_hash)
  if(windows_hash STREQUAL linux_hash)
    set(bytes "the same bytes as the Linux file's")
  else()
    set(bytes "other bytes than the Linux file's")
  endif()
  message(STATUS "calibrate --filter ${filter} on the Linux file:\n${linux_report}")
  message(STATUS "the photograph at that state, Windows file: ${bytes}; corners from their lines: "
                 "Windows file's output mean ${windows_mean} px (largest ${windows_largest}), "
                 "Linux file's mean ${linux_mean} px (largest ${linux_largest})")
  math(EXPR difference "${windows_millis} - ${linux_millis}")
  if(windows_millis GREATER 100 OR difference GREATER 5 OR difference LESS -5)
    message(FATAL_ERROR "the Windows file's output is not as straight as the Linux file's (${filter})")
  endif()
endforeach()
