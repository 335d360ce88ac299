# Shared part of the mingw-w64 toolchain files; FCC_MINGW_TRIPLET is set.
set(CMAKE_C_COMPILER ${FCC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FCC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FCC_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${FCC_MINGW_TRIPLET}-dlltool)

# Programs and DLLs carry the GCC, C++ and thread runtimes inside, so that a
# clean Windows needs nothing but its own system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries and headers of the target only from the mingw sysroot (and what
# CMAKE_FIND_ROOT_PATH adds, such as a GoogleTest built for the target).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${FCC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
