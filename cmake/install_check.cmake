# Installs a built tree into a fresh prefix and checks that the prefix then
# holds the game and nothing else, and that the installed game starts.
# Run as: cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P install_check.cmake
foreach(var BUILD_DIR PREFIX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install check: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
if(NOT installed STREQUAL "bin/nitroth")
  message(FATAL_ERROR "the prefix should hold bin/nitroth alone, it holds: ${installed}")
endif()

# The usage screen: the installed program runs on its own, outside the build.
execute_process(COMMAND "${PREFIX}/bin/nitroth" -?
                WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES " USAGE: nitroth <PARAMETERS>")
  message(FATAL_ERROR "the installed nitroth -? gave ${rc}:\n${out}${err}")
endif()
file(GLOB_RECURSE after RELATIVE "${PREFIX}" "${PREFIX}/*")
if(NOT after STREQUAL "bin/nitroth")
  message(FATAL_ERROR "nitroth -? left files behind: ${after}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
