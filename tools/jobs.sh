# Sourced by the test runners: `jobs`, the parallel build and test jobs, from
# TEVRA_JOBS, else CMake's CMAKE_BUILD_PARALLEL_LEVEL, else every processor;
# exported as CMAKE_BUILD_PARALLEL_LEVEL so that the builds pip starts
# follow it too.
jobs=${TEVRA_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
