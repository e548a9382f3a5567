# build_package.cmake -- the package tests' set-up: a fresh .deb from the build tree's CPack configuration.
#   cmake -DCPACK_COMMAND=... -DCPACK_CONFIG=... -DPACKAGE_DIR=... -P build_package.cmake
file(REMOVE_RECURSE ${PACKAGE_DIR})
execute_process(COMMAND ${CPACK_COMMAND} -G DEB --config ${CPACK_CONFIG} -B ${PACKAGE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}")
endif()
