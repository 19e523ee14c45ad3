// Built into the plain-lanes test binary only: the kernels it tests must be
// the plain-loop form, not the vector extension type.
#include <type_traits>

#include "signature/variants/lanes.h"

static_assert(std::is_class_v<tevra::baseline::Lanes>,
              "TEVRA_PLAIN_LANES must select the plain-loop lane type");

#include "support/pool_sweeps_cases.h"

TEST(PoolSweeps, MatchPoolStepInPlainLoops) { tevra::testing::expect_every_sweep_matches_pool_step(); }
