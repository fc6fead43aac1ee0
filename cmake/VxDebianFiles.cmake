# Run by cpack after it staged the Debian package's tree: copies into it the
# files Debian wants outside the /opt/vx prefix, from their places in it.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(prefix ${stage}${CPACK_PACKAGING_INSTALL_PREFIX})
file(COPY ${prefix}/share/doc/vx/copyright ${prefix}/share/doc/vx/changelog.gz
     DESTINATION ${stage}/usr/share/doc/vx)
file(COPY ${prefix}/share/vx/profile.d/vx.sh DESTINATION ${stage}/etc/profile.d)
