// Reports a number of internal failures (argv[1], default 2) and exits 0, so
// that a test can read the reports of a fresh process from its stderr.
#include <cstdlib>

#include "runtime/failure.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2;
  for (int i = 0; i < count; ++i) {
    try {
      tevra::fail("probe failure " + std::to_string(i));
    } catch (const tevra::InternalFailure&) {
    }
  }
  return 0;
}
