"""tevra.compute in floating-point environments that other libraries leave
behind, against the recurrence written out with the C library's pow in the
same environment: a directed rounding mode, and exceptions that trap. Each
runs in a child, whose environment the test may change at will."""

import ctypes.util
import os
import platform
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(
    not sys.platform.startswith("linux") or platform.machine() not in ("x86_64", "aarch64")
    or platform.libc_ver()[0] != "glibc",
    reason="sets the environment through glibc's fesetround and feenableexcept")

PRELUDE = f"""
import ctypes, math, struct
import tevra
libm = ctypes.CDLL({ctypes.util.find_library("m")!r})
libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
libm.pow.restype = ctypes.c_double

def literal(x, level):
    # Every word of weight 1 .. level, breadth first by code, as compute lists them.
    def letters(code):
        word, bits = [], bin(code)[3:]
        exponent = 1
        for bit in bits:
            if bit == "1":
                word.append(exponent)
                exponent = 1
            else:
                exponent += 1
        return word + [exponent]
    n, z = len(x), [x[i + 1] - x[i] for i in range(len(x) - 1)]
    rows = {{}}
    for code in range(1, 2 ** level):
        word = letters(code)
        k, e = len(word), float(word[-1])
        row = [0.0] * n
        for t in range(k, n):
            power = libm.pow(z[t - 1], e)
            row[t] = power + row[t - 1] if k == 1 else power * rows[code >> (int(e))][t - 1] + row[t - 1]
        rows[code] = row
    return [rows[code][n - 1] for code in range(1, 2 ** level)]

def bits(values):
    return [struct.pack("<d", v) for v in values]
"""


@pytest.mark.parametrize("mode", [0x400, 0x800, 0xC00] if platform.machine() == "x86_64"
                         else [0x800000, 0x400000, 0xC00000], ids=["down", "up", "toward zero"])
def test_directed_rounding_gives_the_recurrence(run_python, mode):
    child = run_python(PRELUDE + f"""
import random
random.seed(7)
assert libm.fesetround({mode}) == 0
cases = [([0.0, 0.0], 2), ([0.0] * 7, 6), ([0.0, 3.0], 2)]
cases += [([random.gauss(0, 1) for _ in range(random.randint(3, 30))], random.randint(1, 3))
          for _ in range(30)]
cases += [([random.gauss(0, 1) for _ in range(40)], 9)]
for x, level in cases:
    assert bits(tevra.compute(x, level)) == bits(literal(x, level)), (x, level)
print("ok")
""")
    assert child.returncode == 0 and child.stdout == "ok\n", child.stderr


def has_avx512():
    try:
        with open("/proc/cpuinfo") as info:
            return " avx512f" in info.read()
    except OSError:
        return False


@pytest.mark.skipif(os.environ.get("TEVRA_CLANG_BUILD") == "1" and has_avx512(),
                    reason="clang builds of the AVX-512 kernels compute skipped products, "
                           "which traps catch")
def test_trapping_exceptions_are_only_the_recurrences(run_python):
    child = run_python(PRELUDE + """
libm.feenableexcept(1 | 4 | 8 | 16)  # invalid, divide by zero, overflow, underflow
cases = [([0.0, math.inf], 2), ([0.0, math.ldexp(1 + 2 ** -52, -500)], 2),
         ([0.0, 1.5, -2.0, 0.25, 3.0] * 30, 12)]
for x, level in cases:
    assert bits(tevra.compute(x, level)) == bits(literal(x, level)), (x, level)
print("ok")
""")
    assert child.returncode == 0 and child.stdout == "ok\n", (child.returncode, child.stderr)


OFF_BY_ONE_POW = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

/* The C library's pow, one ULP up for exponents of 2 and more: a stand-in
   for a vendor's maths library preloaded ahead of libm. */
double pow(double x, double y) {
  static double (*real)(double, double);
  if (!real) real = (double (*)(double, double))dlsym(RTLD_NEXT, "pow");
  double r = real(x, y);
  if (y >= 2.0 && isfinite(r) && r != 0.0) {
    uint64_t bits;
    memcpy(&bits, &r, sizeof bits);
    bits += 1;
    memcpy(&r, &bits, sizeof r);
  }
  return r;
}
"""


def test_a_preloaded_pow_is_the_one_used(run_python, tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None or os.environ.get("TEVRA_CHILD_PYTHON"):
        pytest.skip("needs a C compiler for this machine's children (not an emulated one)")
    source = tmp_path / "pow.c"
    source.write_text(OFF_BY_ONE_POW)
    library = tmp_path / "libpow.so"
    subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-o", str(library), str(source), "-ldl", "-lm"],
                   check=True)
    child = run_python(PRELUDE.replace(f"ctypes.CDLL({ctypes.util.find_library('m')!r})", "ctypes.CDLL(None)")
                       + """
import random
random.seed(3)
x = [random.gauss(0, 1) for _ in range(300)]
assert bits(tevra.compute(x, 6)) == bits(literal(x, 6))
print("ok")
""", env={"LD_PRELOAD": " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(library)]))})
    assert child.returncode == 0 and child.stdout == "ok\n", child.stderr
