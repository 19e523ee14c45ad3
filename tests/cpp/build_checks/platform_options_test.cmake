# What the build would give each platform: compile options, walk variants
# and the module's link options, for toolchains that cannot run here.
# Usage: cmake -DTEVRA_SOURCE_DIR=<repository> -P platform_options_test.cmake
include(${TEVRA_SOURCE_DIR}/cmake/tevra_platform.cmake)

set(failures 0)
macro(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${platform}: ${what} is '${actual}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# One platform: NAME, the toolchain variables CMake would set (SET var=value
# ...), then the expected COMPILE options, VARIANTS and LINK options.
function(check_platform)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "SET;COMPILE;VARIANTS;LINK")
  set(platform ${arg_NAME})
  foreach(var IN ITEMS CMAKE_CXX_COMPILER_ID CMAKE_CXX_COMPILER_FRONTEND_VARIANT
          CMAKE_SYSTEM_PROCESSOR CMAKE_OSX_ARCHITECTURES APPLE WIN32
          TEVRA_LINKER_EXCLUDE_LIBS TEVRA_LINKER_VERSION_SCRIPT)
    unset(${var})
  endforeach()
  foreach(assignment IN LISTS arg_SET)
    string(REPLACE "=" ";" pair "${assignment}")
    list(GET pair 0 var)
    list(SUBLIST pair 1 -1 value)
    set(${var} ${value})
  endforeach()
  tevra_compile_options(compile)
  tevra_walk_variants(variants)
  tevra_module_link_options(link /src/exports.map)
  expect("compile options" "${compile}" "${arg_COMPILE}")
  expect("walk variants" "${variants}" "${arg_VARIANTS}")
  expect("link options" "${link}" "${arg_LINK}")
  # MSVC takes no GCC-style option at all.
  if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC" OR CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    foreach(variant IN LISTS variants)
      list(APPEND compile ${variants_FLAGS_${variant}})
    endforeach()
    list(FILTER compile INCLUDE REGEX "^-")
    expect("GCC-style options" "${compile}" "")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(gnu_options -ffp-contract=off -fno-fast-math -Wall -Wextra)
set(x86_variants baseline avx2 avx512)
set(gnu_link "LINKER:--exclude-libs,ALL;LINKER:--version-script=/src/exports.map")

check_platform(NAME "Linux x86-64, g++"
  SET CMAKE_CXX_COMPILER_ID=GNU CMAKE_SYSTEM_PROCESSOR=x86_64
      TEVRA_LINKER_EXCLUDE_LIBS=1 TEVRA_LINKER_VERSION_SCRIPT=1
  COMPILE ${gnu_options} VARIANTS ${x86_variants} LINK ${gnu_link})
check_platform(NAME "Linux aarch64, g++"
  SET CMAKE_CXX_COMPILER_ID=GNU CMAKE_SYSTEM_PROCESSOR=aarch64
      TEVRA_LINKER_EXCLUDE_LIBS=1 TEVRA_LINKER_VERSION_SCRIPT=1
  COMPILE ${gnu_options} VARIANTS baseline LINK ${gnu_link})
check_platform(NAME "Linux, a linker without version scripts"
  SET CMAKE_CXX_COMPILER_ID=Clang CMAKE_SYSTEM_PROCESSOR=ppc64le
      TEVRA_LINKER_EXCLUDE_LIBS=0 TEVRA_LINKER_VERSION_SCRIPT=0
  COMPILE ${gnu_options} VARIANTS baseline LINK "")
check_platform(NAME "macOS arm64 on an x86-64 host"
  SET CMAKE_CXX_COMPILER_ID=AppleClang CMAKE_SYSTEM_PROCESSOR=x86_64
      CMAKE_OSX_ARCHITECTURES=arm64 APPLE=1
  COMPILE ${gnu_options} VARIANTS baseline LINK "LINKER:-exported_symbol,_PyInit_tevra")
check_platform(NAME "macOS x86-64 on an arm64 host"
  SET CMAKE_CXX_COMPILER_ID=AppleClang CMAKE_SYSTEM_PROCESSOR=arm64
      CMAKE_OSX_ARCHITECTURES=x86_64 APPLE=1
  COMPILE ${gnu_options} VARIANTS ${x86_variants} LINK "LINKER:-exported_symbol,_PyInit_tevra")
check_platform(NAME "macOS universal"
  SET CMAKE_CXX_COMPILER_ID=AppleClang CMAKE_SYSTEM_PROCESSOR=arm64
      CMAKE_OSX_ARCHITECTURES=arm64=x86_64 APPLE=1
  COMPILE ${gnu_options} VARIANTS baseline LINK "LINKER:-exported_symbol,_PyInit_tevra")
check_platform(NAME "Windows x86-64, MSVC"
  SET CMAKE_CXX_COMPILER_ID=MSVC CMAKE_CXX_COMPILER_FRONTEND_VARIANT=MSVC
      CMAKE_SYSTEM_PROCESSOR=AMD64 WIN32=1
  COMPILE /fp:precise /W4 VARIANTS baseline LINK "")
check_platform(NAME "Windows x86-64, clang-cl"
  SET CMAKE_CXX_COMPILER_ID=Clang CMAKE_CXX_COMPILER_FRONTEND_VARIANT=MSVC
      CMAKE_SYSTEM_PROCESSOR=AMD64 WIN32=1
  COMPILE /fp:precise /clang:-ffp-contract=off /W4 VARIANTS baseline LINK "")

if(failures)
  message(FATAL_ERROR "${failures} platform expectation(s) failed")
endif()
message(STATUS "platform options as expected")
