# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu.
# KALMORA_AARCH64_PREFIX names a staging prefix that holds what the target
# needs beyond the cross sysroot (GoogleTest built for aarch64, links to the
# header-only libraries); scripts/test-aarch64 fills it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
if(KALMORA_AARCH64_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KALMORA_AARCH64_PREFIX})
  include_directories(SYSTEM ${KALMORA_AARCH64_PREFIX}/include)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
