# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix threads): the
# product's build. PowerPoint up to version 2007 is a 32-bit program, and the
# plug-in's global hooks only ever run in processes of their own bitness.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(TELORA_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
