#!/usr/bin/env bash
# The long check of the powers table: POWERS random powers (default 10^8)
# in every variant that skips pow on this machine, each against pow bit for
# bit, and the typical ones against the exact value too, which counts the
# cases where pow is not correctly rounded. Fails on any difference.
# Usage: tools/check_powers.sh [POWERS] [THREADS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/cpp -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=ON >/dev/null
source tools/jobs.sh
cmake --build build/cpp -j "$jobs" --target power_check
exec build/cpp/tests/cpp/power_check "${1:-1e8}" ${2:+"$2"}
