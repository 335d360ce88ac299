# Run-time search paths of what we install. Included before any target is
# made, after GNUInstallDirs.
#
# Build trees keep CMake's absolute build RPATHs. Installed files get paths
# relative to their own location ($ORIGIN) and never the build tree, so an
# installed tree works wherever it is unpacked: under the prefix it was
# configured for, under `cmake --install --prefix`, or out of a Debian package
# opened with `dpkg -x`. With FCC_INSTALL_RPATH=OFF nothing gets an RPATH and
# the libraries must be in a folder the dynamic loader searches.
option(FCC_INSTALL_RPATH "Give installed programs and libraries RPATHs relative to their location" ON)

set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)

if(FCC_INSTALL_RPATH)
  # Libraries find their siblings (the bridge needs the engine and the
  # scanner SDK layer); programs find the libdir from the bindir.
  file(RELATIVE_PATH _fcc_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(FCC_LIBRARY_INSTALL_RPATH "$ORIGIN")
  set(FCC_PROGRAM_INSTALL_RPATH "$ORIGIN/${_fcc_bin_to_lib}")
  unset(_fcc_bin_to_lib)
else()
  set(FCC_LIBRARY_INSTALL_RPATH "")
  set(FCC_PROGRAM_INSTALL_RPATH "")
endif()

# The default for every target; installed programs set
# INSTALL_RPATH "${FCC_PROGRAM_INSTALL_RPATH}" themselves.
set(CMAKE_INSTALL_RPATH "${FCC_LIBRARY_INSTALL_RPATH}")
