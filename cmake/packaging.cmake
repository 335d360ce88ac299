# What integrators get: sample images, the example host program, pkg-config
# files, CMake packages (find_package(Brellin), find_package(Kestrom),
# find_package(BrellinRecords)) and
# the Debian package (cpack -G DEB). Included at the end of the top-level
# CMakeLists.txt, once every target exists.
include(CMakePackageConfigHelpers)

set(FCC_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/fingerprint-card-check)
set(FCC_PACKAGE_NAME fingerprint-card-check)

# Sample images of a card check: a layout-3 card scan, its holder's finger and
# another finger (the scanner's simulated images are installed with the SDK).
install(FILES
  ${PROJECT_SOURCE_DIR}/samples/card-layout3.bmp
  ${PROJECT_SOURCE_DIR}/samples/live-holder.pgm
  ${PROJECT_SOURCE_DIR}/samples/live-other.pgm
  DESTINATION ${FCC_DATA_INSTALL_DIR}/samples)

# The example host program, for users to copy.
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/card_check.c
  ${PROJECT_SOURCE_DIR}/examples/Makefile
  ${PROJECT_SOURCE_DIR}/examples/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${FCC_PACKAGE_NAME}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/cmake/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${FCC_PACKAGE_NAME}/examples/cmake)

# pkg-config files. The prefix is filled in at install time, so that they are
# right for `cmake --install --prefix DIR` and for the Debian package too.
set(_fcc_pc_stage ${PROJECT_BINARY_DIR}/pkgconfig)
foreach(_kind LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(FCC_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(FCC_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
set(FCC_PC_SAMPLESDIR "${FCC_PC_DATADIR}/fingerprint-card-check/samples")
set(FCC_PC_PREFIX "@FCC_PC_PREFIX@")
foreach(_pc brellin kestrom brellinrecords)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${_fcc_pc_stage}/${_pc}.pc.in @ONLY)
  install(CODE "
    set(FCC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${_fcc_pc_stage}/${_pc}.pc.in\" \"${_fcc_pc_stage}/${_pc}.pc\" @ONLY)")
  install(FILES ${_fcc_pc_stage}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
unset(FCC_PC_PREFIX)

# CMake packages with imported targets Brellin::brellin, Kestrom::kestrom and
# BrellinRecords::brellinrecords.
# The files locate the installed tree from their own place, so they are
# relocatable. The bridge links the engine privately: its package loads the
# engine's so that the linker can find the engine library.
function(fcc_install_cmake_package name)
  cmake_parse_arguments(ARG "" "" "DEPENDENCIES" ${ARGN})
  set(destination ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  set(stage ${PROJECT_BINARY_DIR}/cmake-packages/${name})
  set(FCC_PACKAGE_NAME ${name})
  set(FCC_PACKAGE_DEPENDENCIES "")
  foreach(dependency ${ARG_DEPENDENCIES})
    string(APPEND FCC_PACKAGE_DEPENDENCIES
      "find_dependency(${dependency} ${PROJECT_VERSION} PATHS \"\${CMAKE_CURRENT_LIST_DIR}/..\" NO_DEFAULT_PATH)\n")
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${stage}/${name}Config.cmake
    INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(${stage}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(EXPORT ${name}Targets
    NAMESPACE ${name}::
    FILE ${name}Targets.cmake
    DESTINATION ${destination})
  install(FILES ${stage}/${name}Config.cmake ${stage}/${name}ConfigVersion.cmake
    DESTINATION ${destination})
endfunction()

fcc_install_cmake_package(Brellin)
fcc_install_cmake_package(Kestrom DEPENDENCIES Brellin)
fcc_install_cmake_package(BrellinRecords)

# The Debian package: everything in one package (libraries, headers,
# pkg-config files, CMake packages, tools, station, samples, example).
set(CPACK_PACKAGE_NAME ${FCC_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Fingerprint card check developers")
set(CPACK_PACKAGE_CONTACT "Fingerprint card check developers <fingerprint-card-check@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Fingerprint identity-card check: engine, scanner bridge and scan station")
set(CPACK_PACKAGE_DESCRIPTION
  "Compares a live fingerprint from an optical scanner with the fingerprint printed on an identity card.
Brellin (libbrellin) is the fingerprint engine, Kestrom (libkestrom) the scanner
bridge with the card match, Quillon the operator's scan station; libbrellinrecords
turns engine templates into ISO/IEC 19794-2:2005 and ANSI INCITS 378-2004 finger
minutiae records and back. Includes the
command-line tools brellin and kestrom, the local agent for browser pages
(kestrom serve) with its operator page and a systemd user unit, C headers, pkg-config files, CMake
packages, sample images and an example host program.")
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Shared-library dependencies (libgtk-3-0, libfprint-2-2, libtiff6,
# libpng16-16, libcairo2, ...) from dpkg-shlibdeps when it is there, else
# the list of Debian 12; the dialog font is not a library.
find_program(FCC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FCC_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libgtk-3-0, libglib2.0-0, libfprint-2-2, libtiff6, libpng16-16, libcairo2, fonts-nanum")
endif()
# The Python modules (when built) are for the python3 they were built with,
# and hand out numpy arrays.
if(TARGET python_brellin)
  math(EXPR _fcc_python_next "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${_fcc_python_next}), python3-numpy")
endif()
# CPack's own postinst and postrm run ldconfig for the libraries.
include(CPack)
