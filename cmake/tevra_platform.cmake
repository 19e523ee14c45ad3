# Compiler, architecture and linker choices, as plain functions of the
# variables CMake sets for the toolchain, so that a script (cmake -P) can
# ask what any platform would get.

# Sets <out> to the compile options of every target. Results must match the
# plain recurrence bit for bit on every compiler: no contraction of a * b + c
# into a fused multiply-add (aarch64 compilers contract by default), no
# value-changing optimisation.
function(tevra_compile_options out)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    set(options /fp:precise /W4)
  elseif(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    # clang-cl: its /fp:precise allows contraction, which the clang option
    # behind /clang: turns off.
    set(options /fp:precise /clang:-ffp-contract=off /W4)
  else()
    set(options -ffp-contract=off -fno-fast-math -Wall -Wextra)
  endif()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# Sets <out> to "x86_64", "aarch64" or the processor name as CMake gives it,
# for the architecture the build targets. On macOS that is the one
# architecture of CMAKE_OSX_ARCHITECTURES when it names exactly one (the
# host's processor says nothing about the target there), "universal" when it
# names several.
function(tevra_target_architecture out)
  set(arch "${CMAKE_SYSTEM_PROCESSOR}")
  list(LENGTH CMAKE_OSX_ARCHITECTURES count)
  if(APPLE AND count GREATER 1)
    set(arch universal)
  elseif(APPLE AND count EQUAL 1)
    set(arch "${CMAKE_OSX_ARCHITECTURES}")
  endif()
  string(TOLOWER "${arch}" arch)
  if(arch MATCHES "^(x86_64|amd64|x64)$")
    set(arch x86_64)
  elseif(arch MATCHES "^(aarch64|arm64)$")
    set(arch aarch64)
  endif()
  set(${out} "${arch}" PARENT_SCOPE)
endfunction()

# Sets <out> to the instruction-set variants of the walk, widest last, and
# <out>_FLAGS_<variant> to each one's compile options. x86-64 with GCC or
# Clang gets AVX2 and AVX-512 variants, chosen at run time; every other
# target (another architecture, a universal macOS build, MSVC, whose kernels
# have no vector extensions to widen) builds the baseline alone, which the
# compiler maps to the target's own vector unit (NEON on aarch64).
function(tevra_walk_variants out)
  tevra_target_architecture(arch)
  set(variants baseline)
  set(${out}_FLAGS_baseline "" PARENT_SCOPE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$"
     AND NOT CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    # The kernels' vector types are wider than some targets' registers,
    # which changes how they would be passed between translation units:
    # they never are, so the compilers' ABI note is noise.
    set(${out}_FLAGS_baseline -Wno-psabi PARENT_SCOPE)
    if(arch STREQUAL "x86_64")
      list(APPEND variants avx2 avx512)
      set(${out}_FLAGS_avx2 -Wno-psabi -mavx2 -mfma PARENT_SCOPE)
      set(${out}_FLAGS_avx512 -Wno-psabi -mavx2 -mfma -mavx512f -mavx512vl -mavx512dq PARENT_SCOPE)
    endif()
  endif()
  set(${out} ${variants} PARENT_SCOPE)
endfunction()

# Sets <out> to the link options that keep every symbol but PyInit_tevra
# inside the module. Apple's linker takes a list of exported symbols; on
# Windows only what is marked for export leaves a DLL, and PyMODINIT_FUNC
# marks the initialiser alone, so nothing is added. Other linkers get the
# GNU version script <map> and --exclude-libs where they take them, as the
# caller has found out (TEVRA_LINKER_VERSION_SCRIPT,
# TEVRA_LINKER_EXCLUDE_LIBS): the script also hides the unique
# (STB_GNU_UNIQUE) symbols of inline statics from the C++ library headers,
# which visibility settings leave global.
function(tevra_module_link_options out map)
  set(options "")
  if(APPLE)
    set(options "LINKER:-exported_symbol,_PyInit_tevra")
  elseif(NOT WIN32)
    if(TEVRA_LINKER_EXCLUDE_LIBS)
      list(APPEND options "LINKER:--exclude-libs,ALL")
    endif()
    if(TEVRA_LINKER_VERSION_SCRIPT)
      list(APPEND options "LINKER:--version-script=${map}")
    endif()
  endif()
  set(${out} ${options} PARENT_SCOPE)
endfunction()
