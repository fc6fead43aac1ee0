# Read by cpack for each generator: the Debian package installs under its
# own prefix; the archive keeps the tree relative to its top folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/vx)
  # cpack strips the programs and libraries and moves their debug
  # information to vx-dbgsym, under /usr/lib/debug/.build-id as the
  # archive's packages do.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VxDebianDbgsym.cmake)
  # What Debian looks for outside the prefix: the copyright and change log
  # in /usr/share/doc/vx, the shell set-up in /etc/profile.d (a conffile).
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VxDebianFiles.cmake)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CPACK_VX_PACKAGING_DIR}/conffiles)
  file(WRITE ${CPACK_VX_PACKAGING_DIR}/conffiles "/etc/profile.d/vx.sh\n")
endif()
