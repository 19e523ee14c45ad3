// Built into the wide-vectors test binary only: the kernels it tests must
// have the widths of the AVX-512 build, eight lanes and the eight-double
// vector tree with its kernels of budget 4.
#include "signature/variants/lanes.h"
#include "signature/walk/vector_tree.h"

static_assert(tevra::baseline::kLanes == 8 && tevra::baseline::vector_tree::kWidth == 8 &&
                  tevra::baseline::vector_tree::kKernelBudget == 4 &&
                  !tevra::baseline::vector_tree::kSpreadPowers,
              "TEVRA_WIDE_VECTORS must select the widths of the AVX-512 build");

#include "support/pool_sweeps_cases.h"

TEST(PoolSweeps, MatchPoolStepInEightLanes) { tevra::testing::expect_every_sweep_matches_pool_step(); }
