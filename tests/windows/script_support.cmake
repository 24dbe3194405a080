# Helpers of the check scripts that CTest runs with cmake -P.

# Stops the script unless every variable named was given (-D<name>=...).
function(require_definitions)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "${variable} not given")
    endif()
  endforeach()
endfunction()
