// The record of one variant's functions, compiled once per instruction set
// with the rest of the variant's files.
#include "signature/variants/variant_functions.h"

namespace tevra::TEVRA_ISA {

constinit const VariantFunctions kFunctions = {
    fill_signature,  fill_powers,     exact_powers_enabled, fill_cumulative,
    advance_state,   signature_lanes, lanes_suit,           fill_signature_lanes,
    step_word_lanes, fill_pooled,     fill_cumulative_discounted, advance_state_discounted,
    pooled_walk_levels, fill_pooled_lanes, pooled_lanes_suit, fill_power_lanes,
};

}  // namespace tevra::TEVRA_ISA
