# optifix --version --plugin on the built plug-in file reports the project's version,
# and on cut-short copies of it (a header, half, all but the last byte) and on files of
# another kind answers without failing: the version or "carries no version", never a
# crash or a read past the file's end.
#   -DTOOL= -DFILE= -DVERSION= -DWORK= -DOTHER=<a file of another kind>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(report path)
  execute_process(COMMAND ${TOOL} --version --plugin ${path} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "optifix --version --plugin ${path}: exit ${status}\n${out}${err}")
  endif()
  string(REGEX MATCH "plug-in file [^\n]*: ([^\n]*)\n" line "${out}")
  set(answer "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

report(${FILE})
if(NOT answer STREQUAL VERSION)
  message(FATAL_ERROR "${FILE}: the tool reads \"${answer}\", not ${VERSION}")
endif()

file(SIZE ${FILE} size)
math(EXPR half "${size} / 2")
math(EXPR all_but_one "${size} - 1")
foreach(length 0 1 2 4 16 52 64 ${half} ${all_but_one})
  execute_process(COMMAND head -c ${length} ${FILE} OUTPUT_FILE ${WORK}/cut-${length})
  report(${WORK}/cut-${length})
  if(NOT answer MATCHES "^(${VERSION}|carries no version)$")
    message(FATAL_ERROR "${FILE} cut to ${length} bytes: \"${answer}\"")
  endif()
endforeach()

report(${OTHER})
if(NOT answer STREQUAL "carries no version")
  message(FATAL_ERROR "${OTHER}: \"${answer}\"")
endif()
file(REMOVE_RECURSE ${WORK})
