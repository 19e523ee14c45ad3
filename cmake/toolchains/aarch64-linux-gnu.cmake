# Cross build for Linux on aarch64 with the GNU cross compiler
# (aarch64-linux-gnu-g++), the programs run under qemu-aarch64.
#
#   cmake -S . -B build/x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#     [-DTEVRA_TARGET_ROOT=<folder>] \
#     [-DPython_INCLUDE_DIR=<target's include/python3.X> -DPython_SOABI=<target's SOABI>]
#
# TEVRA_TARGET_ROOT: a folder laid out like the target's file system, with
# its run-time libraries and the packages to build against (GoogleTest, the
# target's Python headers). CMake searches it, besides the cross compiler's
# own folder, and the emulator loads the target's libraries from it. The
# module needs the target interpreter's headers (Python_INCLUDE_DIR) and its
# extension suffix (Python_SOABI), which no interpreter on the build
# machine can tell.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# try_compile re-reads this file in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEVRA_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
if(TEVRA_TARGET_ROOT)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${TEVRA_TARGET_ROOT}")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${TEVRA_TARGET_ROOT}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
