# Removes from PREFIX exactly what cmake --install BUILD_DIR --prefix PREFIX
# puts there: the build is installed into a scratch prefix first, and every
# file found there is removed from PREFIX. Of the folders, only vantrel's own
# (share/vantrel and below) are removed, once empty; bin, share/man and the
# like stay, with whatever else they hold.
#
#   cmake -DBUILD_DIR=build-release -DPREFIX=P -P cmake/uninstall.cmake
if(NOT BUILD_DIR OR NOT PREFIX)
  message(FATAL_ERROR "uninstall: give -DBUILD_DIR=BUILD and -DPREFIX=P")
endif()
if(NOT EXISTS "${BUILD_DIR}/cmake_install.cmake")
  message(FATAL_ERROR "uninstall: ${BUILD_DIR} is not a configured build "
                      "(make install PREFIX=P configures and builds it)")
endif()
get_filename_component(prefix "${PREFIX}" ABSOLUTE)
get_filename_component(build "${BUILD_DIR}" ABSOLUTE)
string(RANDOM LENGTH 12 tag)
set(staging "${build}/uninstall-staging-${tag}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${build}" --prefix "${staging}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE problem)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${staging}")
  message(FATAL_ERROR "uninstall: cannot list what the build installs: ${problem}")
endif()
file(GLOB_RECURSE installed RELATIVE "${staging}" LIST_DIRECTORIES false "${staging}/*")
file(GLOB_RECURSE folders RELATIVE "${staging}" LIST_DIRECTORIES true "${staging}/share/vantrel/*")
file(REMOVE_RECURSE "${staging}")
set(removed 0)
foreach(name ${installed})
  if(EXISTS "${prefix}/${name}" OR IS_SYMLINK "${prefix}/${name}")
    file(REMOVE "${prefix}/${name}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
# Deepest first, so that a folder is empty once its subfolders are gone.
list(APPEND folders share/vantrel)
list(SORT folders)
list(REVERSE folders)
foreach(folder ${folders})
  if(IS_DIRECTORY "${prefix}/${folder}")
    file(GLOB left "${prefix}/${folder}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${prefix}/${folder}")
    endif()
  endif()
endforeach()
message(STATUS "uninstall: ${removed} files removed from ${prefix}")
