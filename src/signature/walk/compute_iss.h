// The iterated-sums signature of a one-dimensional series.
#ifndef TEVRA_SIGNATURE_WALK_COMPUTE_ISS_H_
#define TEVRA_SIGNATURE_WALK_COMPUTE_ISS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// Fails (InternalFailure, reported) unless a series of `points` points has a
// signature at `level`, in this order: "range start index 1 out of range for
// slice of length 0" for an empty series; "capacity overflow" when
// (2^level - 1) * points >= 2^61; "range start index {points} out of range
// for slice of length {points - 1}" when level > points.
void check_signature_size(std::size_t points, std::uint32_t level);

// The iterated sum of every word of weight 1 .. level over the increments
// z[i] = x[i+1] - x[i], in code order: element code - 1 belongs to the word
// with that code, so the result has 2^level - 1 elements (none for level 0).
// Each value is bit for bit the running sum entry(w, t) = pow(z[t-1], e) *
// entry(parent(w), t-1) + entry(w, t-1) from +0.0, with the product rounded
// before the addition; one-letter words add the power alone.
// Throws InternalFailure as check_signature_size does, before any work, and
// std::bad_alloc when memory runs out. Extra memory is O(level * x.size()).
std::vector<double> compute_iss(std::vector<double> x, std::uint32_t level);

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_WALK_COMPUTE_ISS_H_
