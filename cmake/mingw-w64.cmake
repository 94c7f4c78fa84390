# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# variant, whose libstdc++ has std::thread and std::mutex):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVANTALOO_MINGW_PREFIX=<folder with the libraries built for Windows>
#
# `./dev windows` builds that folder from Debian's sources and passes it. Libraries
# are looked up only there and in the compiler's own folder, never among the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# try_compile projects read this file again: they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTALOO_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${VANTALOO_MINGW_PREFIX})
set(CMAKE_PREFIX_PATH ${VANTALOO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable that needs no DLL beside it: the compiler's own runtime
# (libstdc++, libgcc, winpthread) linked in statically too.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
