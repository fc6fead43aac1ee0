# Read by cpack for each generator: the Debian package installs under its
# own prefix; the archive keeps the tree relative to its top folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/vx)
endif()
