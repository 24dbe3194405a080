# cmake --install of the Linux build into WORK/prefix, then the installed tool run
# from another folder with nothing of the build on any path: it must find the
# installed plug-in file without options, report its version, and correct the
# sample as the build's tool does; likewise once the tree has moved elsewhere.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}/elsewhere RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

set(libdir lib)
if(ARCH)
  set(libdir lib/${ARCH})
endif()
foreach(file
    bin/optifix
    ${libdir}/optifix/Optifix_64.ftf
    ${libdir}/optifix/libvcapcore_x64.so
    share/man/man1/optifix.1.gz
    share/bash-completion/completions/optifix
    share/doc/optifix/README.md
    share/doc/optifix/copyright
    share/doc/optifix/changelog.gz)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "cmake --install left no ${file}")
  endif()
endforeach()

# No path into the build: the installed files find each other by their own places.
foreach(file bin/optifix ${libdir}/optifix/Optifix_64.ftf)
  run(${READELF} -d ${prefix}/${file})
  string(FIND "${out}" "${BUILD}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${file} still looks in the build folder:\n${out}")
  endif()
endforeach()

# The environment of a user's shell: no build folder on PATH or LD_LIBRARY_PATH.
set(user env -i PATH=/usr/bin:/bin HOME=${WORK} LANGUAGE=en LC_ALL=C)
run(${BUILT_TOOL} apply --filter "Perspective Distortion" --set Strength=46 --set XOffset=0.04
    ${PHOTO} ${WORK}/by-build.png)

foreach(root prefix moved)
  if(root STREQUAL "moved")
    file(RENAME ${prefix} ${WORK}/moved)
  endif()
  set(tool ${WORK}/${root}/bin/optifix)
  run(${user} ${tool} --version)
  string(FIND "${out}" "optifix ${VERSION}\nplug-in file ${WORK}/${root}/${libdir}/optifix/Optifix_64.ftf: ${VERSION}\n"
         at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${root}: the installed tool does not report the installed file and version:\n${out}")
  endif()
  foreach(library libpng libjpeg-turbo OpenCV lensfun GStreamer)
    if(NOT out MATCHES "\n  ${library} ([0-9]+\\.[0-9]+[^\n]*|not built in)\n")
      message(FATAL_ERROR "${root}: no version line for ${library}:\n${out}")
    endif()
  endforeach()
  file(REMOVE ${WORK}/by-installed.png)
  run(${user} ${tool} apply --filter "Perspective Distortion" --set Strength=46 --set XOffset=0.04
      ${PHOTO} ${WORK}/by-installed.png)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/by-build.png ${WORK}/by-installed.png
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${root}: the installed tool's correction differs from the build's")
  endif()
endforeach()

# A tool with no plug-in file beside it or in its tree says so.
file(COPY ${WORK}/moved/bin/optifix DESTINATION ${WORK}/alone)
run(${user} ${WORK}/alone/optifix --version)
if(NOT out MATCHES "plug-in file ${WORK}/alone/Optifix_64.ftf: not found\n")
  message(FATAL_ERROR "a tool without a plug-in file reports:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
