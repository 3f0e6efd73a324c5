# Runs the instrumented program on every sample input, so that its profile
# covers the search's routes: once as most runs are made (no thread count
# given), and where a list is long enough for the program to use threads
# (over 21 values) also on 1, 2 and 3 threads, for the threaded code. A
# shorter list runs on one thread whatever the count, so a run of it on 2
# or 3 would only weigh its paths twice more. The small ones also list
# groupings. Any failure stops the build: a profile of runs that went wrong
# would steer the optimiser by them.
#
#   cmake -DPROGRAM=path -DINPUTS=dir -P train.cmake
file(GLOB inputs "${INPUTS}/*.txt")
if(NOT inputs)
  message(FATAL_ERROR "no sample inputs in ${INPUTS}")
endif()
foreach(input IN LISTS inputs)
  set(runs "default")
  if(input MATCHES "_([0-9]+)\\.txt$")
    if(CMAKE_MATCH_1 GREATER 21)
      list(APPEND runs "-j 1" "-j 2" "-j 3")
    endif()
  endif()
  if(input MATCHES "_(7|14)\\.txt$")
    list(APPEND runs "--groupings=5")
  endif()
  foreach(run IN LISTS runs)
    set(arguments "")
    if(NOT run STREQUAL "default")
      separate_arguments(arguments UNIX_COMMAND "${run}")
    endif()
    execute_process(COMMAND "${PROGRAM}" ${arguments} --no-progress "${input}"
      OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${run} ${input} failed: ${status}")
    endif()
  endforeach()
endforeach()
