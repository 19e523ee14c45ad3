// The sweeps of the pools with the lanes of the vector extensions.
#include "support/pool_sweeps_cases.h"

TEST(PoolSweeps, MatchPoolStep) { tevra::testing::expect_every_sweep_matches_pool_step(); }
