# A profile-guided build of tripart_core and the program (GCC). The same
# sources are first built instrumented, in a tree of their own, and run on
# the sample inputs in pgo/inputs; the profile of those runs then tells the
# compiler which branches are taken and which code is hot, for the layout,
# the inlining and the unrolling of this build. Code the samples never reach
# is compiled as without a profile (-fprofile-partial-training). The answers
# do not change: the same source, compiled with other choices.
#
# Both trees name their profile files relative to their own root
# (-fprofile-prefix-path), so the build with the profile finds each
# object's under the same name.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "TRIPART_PGO needs GCC, not ${CMAKE_CXX_COMPILER_ID}")
endif()
include(ExternalProject)

set(pgo_tree ${CMAKE_BINARY_DIR}/pgo/instrumented)
set(pgo_profile ${CMAKE_BINARY_DIR}/pgo/profile)
set(pgo_stamp ${CMAKE_BINARY_DIR}/pgo/profile.stamp)
set(pgo_program ${pgo_tree}/tripart)

# The instrumented program: rebuilt (incrementally) on every build, as
# its sources are this project's.
ExternalProject_Add(tripart_instrumented
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${pgo_tree}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DTRIPART_STATIC=${TRIPART_STATIC}
    -DTRIPART_PGO=OFF
    -DTRIPART_ARCH=${TRIPART_ARCH}
    "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS} -fprofile-generate=${pgo_profile} -fprofile-prefix-path=${pgo_tree} -fprofile-update=atomic"
    "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS} -fprofile-generate=${pgo_profile}"
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${pgo_tree} --target tripart
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${pgo_program}
  INSTALL_COMMAND ""
)

# The profile: made afresh whenever the instrumented program or the
# samples change.
file(GLOB pgo_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pgo/inputs/*.txt)
add_custom_command(OUTPUT ${pgo_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pgo_profile}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${pgo_program} -DINPUTS=${CMAKE_SOURCE_DIR}/pgo/inputs
          -P ${CMAKE_SOURCE_DIR}/pgo/train.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${pgo_stamp}
  DEPENDS ${pgo_program} ${pgo_inputs} ${CMAKE_SOURCE_DIR}/pgo/train.cmake
  COMMENT "Profiling tripart on the sample inputs"
  VERBATIM)
add_custom_target(tripart_profile DEPENDS ${pgo_stamp})
add_dependencies(tripart_profile tripart_instrumented)

# Compiles `target` with the profile, each of its objects again whenever
# the profile is made anew.
function(tripart_use_profile target)
  add_dependencies(${target} tripart_profile)
  target_compile_options(${target} PRIVATE
    -fprofile-use=${pgo_profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-partial-training)
  get_target_property(sources ${target} SOURCES)
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${pgo_stamp})
endfunction()
