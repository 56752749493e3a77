# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads), for
# a 64-bit PowerPoint: the same sources as the 32-bit build.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(TELORA_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
