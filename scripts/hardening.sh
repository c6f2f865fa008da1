# Sourced by the scripts that build the package: hardening_flags holds the
# CMake arguments that build with Debian's hardening flags, as a Debian
# package build does (stack protector, fortified calls, read-only
# relocations bound at start), so that lintian finds nothing to report.
# Empty without dpkg-buildflags.
hardening_flags=()
if command -v dpkg-buildflags >/dev/null; then
  # bindnow is not among Debian 12's defaults.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  hardening_flags=(
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags"
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags"
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
    "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
  )
  unset cppflags ldflags
fi
