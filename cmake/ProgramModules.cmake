# Modules of the programs (image codecs, pictures, the bridge's commands):
# loaded on first use, found from the program's own location, in the build
# tree as after installation. On Windows they lie beside the programs.
if(WIN32)
  set(FCC_MODULES_FROM_BINDIR ".")
  return()
endif()
set(FCC_MODULES_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/fingerprint-card-check)
file(RELATIVE_PATH FCC_MODULES_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${FCC_MODULES_INSTALL_DIR})
get_filename_component(FCC_MODULES_BUILD_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${FCC_MODULES_FROM_BINDIR} ABSOLUTE)

function(fcc_add_program_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT FCC_FUZZING)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Installed modules find the project's libraries one folder up.
  set(rpath "")
  if(FCC_INSTALL_RPATH)
    set(rpath "$ORIGIN/..")
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${FCC_MODULES_BUILD_DIR}
                        INSTALL_RPATH "${rpath}")
  install(TARGETS ${name} LIBRARY DESTINATION ${FCC_MODULES_INSTALL_DIR})
endfunction()
