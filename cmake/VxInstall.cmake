# Install rules and packages. `cmake --install <build> --prefix P` lays out
# the deliverables and our tools in the usual places under P; the `package`
# target makes a Debian package and a .tar.gz of the same tree.
#
# A site installs into a shared prefix, often read-only or mounted elsewhere
# than where it was installed: programs and libraries find ours through
# $ORIGIN-relative run paths, and nothing installed names the build or
# source tree (compiled-in file names are made relative as well).

include(GNUInstallDirs)

set(VX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})

# Programs in bin/ find the libraries in lib/; libraries find each other.
file(RELATIVE_PATH vx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(gdmhost vxfisrv PROPERTIES INSTALL_RPATH "$ORIGIN/${vx_bin_to_lib}")
set_target_properties(gdmvx_sh gdmifs PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS vxskillserver vxfisrv vxgdmconfig vxcvt vxdiff_tool mpscall vxtestd gdmhost
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The plug-in keeps the name the host loads; the stand-ins beside it.
install(TARGETS gdmvx_sh gdmifs cdscommon
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        FILES_MATCHING PATTERN "*.1")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md" PATTERN "man" EXCLUDE)

# The example driver, the demo scenarios and the main job's demos (the
# two-designer depot session, the scripted protocol session, the
# design-management face), which run against an installed tree as well as a
# build tree.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/skilldriver.py
        DESTINATION ${VX_INSTALL_DATADIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/examples/demo.vxs ${CMAKE_SOURCE_DIR}/examples/README.md
        DESTINATION ${VX_INSTALL_DATADIR}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/vxtestd/scenarios/ DESTINATION ${VX_INSTALL_DATADIR}/scenarios)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/demo-depot.sh ${CMAKE_SOURCE_DIR}/scripts/demo-skill.sh
        ${CMAKE_SOURCE_DIR}/scripts/demo-gdm.sh DESTINATION ${VX_INSTALL_DATADIR}/demo)
install(FILES ${CMAKE_SOURCE_DIR}/scripts/testd-start.sh ${CMAKE_SOURCE_DIR}/scripts/demo-paths.sh
        DESTINATION ${VX_INSTALL_DATADIR}/demo)

# The package's copyright and change log, where Debian keeps them (the
# Debian package also has them in /usr/share/doc/vx), and the shell set-ups
# of a site install: a profile.d snippet that names the prefix it was
# installed to, and an environment-modules file that finds it from its own
# place.
set(VX_PACKAGE_MAINTAINER "vx integration developers <vx-maintainers@example.org>"
    CACHE STRING "Maintainer of the Debian package: a name and an address")
set(VX_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${VX_PACKAGING_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${VX_PACKAGING_DIR}/changelog.gz
                   COMMAND gzip -9nc changelog > changelog.gz
                   DEPENDS ${VX_PACKAGING_DIR}/changelog
                   WORKING_DIRECTORY ${VX_PACKAGING_DIR})
add_custom_target(vx_changelog ALL DEPENDS ${VX_PACKAGING_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${VX_PACKAGING_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vx.modulefile
        DESTINATION ${VX_INSTALL_DATADIR}/modulefiles/vx RENAME ${PROJECT_VERSION})
install(CODE "
  set(VX_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(snippet \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VX_INSTALL_DATADIR}/profile.d/vx.sh\")
  message(STATUS \"Installing: \${snippet}\")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/vx.sh.in \${snippet} @ONLY)
")

# Packages of the same tree. The Debian package installs under /opt/vx, so
# that the stand-in libraries never land on the system's library path; the
# archive holds the tree for any prefix.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_CONTACT "${VX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "version control for a chip-design framework")
set(CPACK_PACKAGE_DESCRIPTION
    "The vx integration of a chip-design framework with version control: the
command server its SKILL code talks to, the design-management plug-in, the
file interface server and the integration descriptor, with vxcvt, vxdiff,
a local test server (vxtestd) and the stand-ins of the platform libraries
for tests and demonstrations. It installs under /opt/vx; /etc/profile.d/vx.sh
or the module file in /opt/vx/share/vx/modulefiles puts it on PATH and
MANPATH.")
set(CPACK_PACKAGE_VENDOR "the vx integration developers")
set(CPACK_VX_PACKAGING_DIR ${VX_PACKAGING_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/VxPackage.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# zlib and the C++ run time come from the programs' own needs; "co" is run
# as a program, and the example driver and the demo want python3.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "rcs")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
include(CPack)
