# Runs the instrumented program on every sample input, on 1, 2 and 3
# threads, so that its profile covers the search's routes and the threaded
# code, and lists groupings on the small ones. Any failure stops the build:
# a profile of runs that went wrong would steer the optimiser by them.
#
#   cmake -DPROGRAM=path -DINPUTS=dir -P train.cmake
file(GLOB inputs "${INPUTS}/*.txt")
if(NOT inputs)
  message(FATAL_ERROR "no sample inputs in ${INPUTS}")
endif()
foreach(input IN LISTS inputs)
  set(runs "-j 1" "-j 2" "-j 3")
  if(input MATCHES "_(7|14)\\.txt$")
    list(APPEND runs "--groupings=5")
  endif()
  foreach(run IN LISTS runs)
    separate_arguments(arguments UNIX_COMMAND "${run}")
    execute_process(COMMAND "${PROGRAM}" ${arguments} --no-progress "${input}"
      OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${run} ${input} failed: ${status}")
    endif()
  endforeach()
endforeach()
