# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#         -DRS485_BUILD_UI=OFF
# The executables are linked statically against libgcc, libstdc++ and
# winpthread, so they run under Wine (or on a bare Windows machine) without any
# of the compiler's DLLs beside them. When Wine is installed, CTest runs the
# test executables through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RS485_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix threads variant of the compiler has std::thread and std::mutex
# (GoogleTest uses them); the win32 variant has not in this GCC version.
find_program(RS485_MINGW_CXX NAMES ${RS485_MINGW_TRIPLE}-g++-posix ${RS485_MINGW_TRIPLE}-g++ REQUIRED)
find_program(RS485_MINGW_CC NAMES ${RS485_MINGW_TRIPLE}-gcc-posix ${RS485_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RS485_MINGW_CXX})
if(RS485_MINGW_CC)
  set(CMAKE_C_COMPILER ${RS485_MINGW_CC})
endif()
find_program(CMAKE_RC_COMPILER NAMES ${RS485_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RS485_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Run the cross-built executables (test discovery and the tests) through Wine.
find_program(RS485_WINE NAMES wine wine64)
if(RS485_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RS485_WINE})
endif()
