# Helpers of the check scripts that CTest runs with cmake -P.

# Stops the script unless every variable named was given (-D<name>=...).
function(require_definitions)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "${variable} not given")
    endif()
  endforeach()
endfunction()

# Stops the script when the Linux build's tool is missing, saying how to make it.
function(require_native_tool path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: build the Linux tree first "
                        "(cmake --preset linux && cmake --build --preset linux), or configure this "
                        "build with -DOPTIFIX_NATIVE_BUILD_DIR= to leave the comparisons with it out")
  endif()
endfunction()
