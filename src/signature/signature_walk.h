// One variant of the signature walk per instruction set, chosen at run time.
#ifndef TEVRA_SIGNATURE_SIGNATURE_WALK_H_
#define TEVRA_SIGNATURE_SIGNATURE_WALK_H_

#include "signature/power_table.h"
#include "signature/signature_table.h"

// The variant a translation unit is compiled as; see CMakeLists.txt.
#ifndef TEVRA_ISA
#define TEVRA_ISA baseline
#endif

namespace tevra {

// Each has the contract of fill_signature. The variants differ only in the
// instructions they use, never in the operations or their order, so they
// give identical bits.
namespace baseline {
void fill_signature(const PowerTable& powers, SignatureTable& table, double* result);
}
namespace avx2 {
void fill_signature(const PowerTable& powers, SignatureTable& table, double* result);
}
namespace avx512 {
void fill_signature(const PowerTable& powers, SignatureTable& table, double* result);
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_SIGNATURE_WALK_H_
