// The instruction-set variants of this build and the one this processor
// runs.
#ifndef TEVRA_SIGNATURE_VARIANTS_VARIANTS_H_
#define TEVRA_SIGNATURE_VARIANTS_VARIANTS_H_

#include <span>

#include "signature/variants/variant_functions.h"

namespace tevra {

// A variant of this build: its functions, its name, and whether this
// processor (and its operating system) can run it.
struct SignatureVariant : VariantFunctions {
  const char* name;
  bool supported;
};

// Every variant this build has, widest first; the last is the baseline,
// which needs nothing beyond the target's own instructions and is always
// supported.
std::span<const SignatureVariant> signature_variants();

// The first supported variant: the one every dispatching function uses.
const SignatureVariant& best_signature_variant();

// The name of best_signature_variant().
const char* signature_variant_name();

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_VARIANTS_VARIANTS_H_
