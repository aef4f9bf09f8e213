# The Windows build: the libraries built for Windows by scripts/windows/build-deps.sh, GoogleTest
# from Debian's sources, and the tests run under Wine.

set(SVCW_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build-windows-deps" CACHE PATH
    "Output folder of scripts/windows/build-deps.sh")
if(NOT EXISTS "${SVCW_WINDOWS_DEPS}/prefixes.cmake")
  message(FATAL_ERROR "No libraries built for Windows in ${SVCW_WINDOWS_DEPS}: "
                      "run scripts/windows/build-deps.sh first")
endif()
include("${SVCW_WINDOWS_DEPS}/prefixes.cmake")
list(APPEND CMAKE_FIND_ROOT_PATH ${SVCW_WINDOWS_DEP_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${SVCW_WINDOWS_DEP_PREFIXES})

# Windows 7 and later API (GetDateFormatEx and friends); wide-character Win32 functions.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

# Tests run under Wine through a wrapper that gives the build its own Wine prefix.
set(SVCW_WINE_RUN "${PROJECT_SOURCE_DIR}/scripts/windows/wine-run.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${SVCW_WINE_RUN};${CMAKE_BINARY_DIR}/wineprefix")

# GoogleTest built from the sources of Debian's googletest package.
function(svcw_add_windows_googletest)
  set(SVCW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SVCW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
    # Its own warnings are not ours.
    target_compile_options(${lib} PRIVATE -w)
  endforeach()
endfunction()
