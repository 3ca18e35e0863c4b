# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix
# threads variant: g++-mingw-w64-x86-64-posix). The Qt to build against is
# found by cmake/windows.cmake, from the top-level CMakeLists.txt.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALTROVE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALTROVE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALTROVE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALTROVE_MINGW_TRIPLE}-windres)
foreach(tool ar ranlib nm objcopy objdump strip)
    string(TOUPPER ${tool} name)
    set(CMAKE_${name} /usr/bin/${TALTROVE_MINGW_TRIPLE}-${tool} CACHE FILEPATH "MinGW-w64 ${tool}")
endforeach()

# Headers, libraries and CMake packages come from the MinGW tree and the
# Windows Qt only, never from this Linux machine; programs (moc, rcc, wine)
# are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TALTROVE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
