# An optimised build uses the flags a Debian package build gets from
# dpkg-buildflags with every hardening feature (fortified functions, stack
# protector and clash protection, control-flow protection, read-only
# relocations bound at start), so that the programs the package ships are
# built as the archive's are. The optimisation and debug levels stay the
# build type's, and file names stay mapped as VxOptions maps them. Builds
# with sanitizers or without optimisation (fortifying needs it) go without.
option(VX_DEB_BUILDFLAGS "Use the flags of dpkg-buildflags in optimised builds" ON)

find_program(VX_DPKG_BUILDFLAGS dpkg-buildflags)
if(VX_DEB_BUILDFLAGS AND VX_DPKG_BUILDFLAGS AND NOT VX_SANITIZE AND NOT VX_BUILD_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  # The flags of one kind, without those the build type or VxOptions set.
  function(vx_dpkg_buildflags kind out)
    execute_process(COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${VX_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.?|g.*|ffile-prefix-map=.*)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  vx_dpkg_buildflags(CPPFLAGS vx_cppflags)
  vx_dpkg_buildflags(CFLAGS vx_cflags)
  vx_dpkg_buildflags(CXXFLAGS vx_cxxflags)
  vx_dpkg_buildflags(LDFLAGS vx_ldflags)
  add_compile_options(${vx_cppflags} "$<$<COMPILE_LANGUAGE:C>:${vx_cflags}>"
                      "$<$<COMPILE_LANGUAGE:CXX>:${vx_cxxflags}>")
  add_link_options(${vx_ldflags})
  set(VX_HARDENED ON)
endif()
