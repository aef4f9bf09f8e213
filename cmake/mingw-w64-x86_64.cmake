# Cross build for Windows x64 with Debian's mingw-w64 compilers (posix threads, so that
# std::thread and std::mutex work). Everything is linked statically: the program needs no DLL
# beside it but Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SVCW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SVCW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SVCW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SVCW_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot (and the prefixes of the libraries built for
# Windows, appended by the project); programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SVCW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)

# -O2 as the Linux build has: GCC 12 at -O3 warns falsely (-Wrestrict) inside std::string.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
