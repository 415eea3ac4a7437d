# The version the program reports (--version, About): the project's version
# and the commit it was built from, worked out again at every build.
find_program(OVEL_GIT git)
set(OVEL_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/OvelVersion.h)
add_custom_target(OvelVersionHeader
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${OVEL_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION} -DGIT=${OVEL_GIT} -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake
  BYPRODUCTS ${OVEL_VERSION_HEADER}
  COMMENT "Reading the version"
  VERBATIM)
