# The command-line tools in the Windows build (included by CMakeLists.txt).
# Modules lie beside the programs; they find them and brellin.dll from their
# own file name.
file(GLOB FCC_EVAL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/eval/*.cpp)
add_library(fcc_eval STATIC ${FCC_EVAL_SOURCES})
target_include_directories(fcc_eval PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fcc_eval PUBLIC brellin_core Threads::Threads)

add_library(fcc_plotting STATIC plot/plotting.cpp)
target_include_directories(fcc_plotting PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(fcc_plotting PRIVATE FCC_NO_PLOTTING)
target_link_libraries(fcc_plotting PUBLIC fcc_module_loader)

file(GLOB FCC_BRELLIN_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/brellin/*.cpp)
add_executable(brellin_tool ${FCC_BRELLIN_TOOL_SOURCES})
set_target_properties(brellin_tool PROPERTIES OUTPUT_NAME brellin)
target_link_libraries(brellin_tool PRIVATE fcc_eval fcc_cli fcc_plotting fcc_imageio brellinrecords_core brellin_core)
target_include_directories(brellin_tool PRIVATE $<TARGET_PROPERTY:brellin,INTERFACE_INCLUDE_DIRECTORIES>)
add_dependencies(brellin_tool brellin)

# The bridge's commands: a DLL beside kestrom.exe, loaded for check and scan.
add_library(fcc_kestrom_commands MODULE kestrom/commands_module.cpp kestrom/check_command.cpp
            kestrom/scan_command.cpp kestrom/interrupt_watch.cpp)
target_link_libraries(fcc_kestrom_commands PRIVATE fcc_card_check kestrom scanner_sdk fcc_cli fcc_imageio
                      Threads::Threads)
set_target_properties(fcc_kestrom_commands PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
add_executable(kestrom_tool kestrom/main.cpp kestrom/serve_command.cpp)
set_target_properties(kestrom_tool PROPERTIES OUTPUT_NAME kestrom)
target_link_libraries(kestrom_tool PRIVATE fcc_module_loader fcc_cli)
add_dependencies(kestrom_tool fcc_kestrom_commands)
