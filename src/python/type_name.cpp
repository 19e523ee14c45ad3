#include "python/type_name.h"

#include <cstddef>
#include <string_view>

namespace tevra {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or the
// negated length of its maximal invalid prefix (at least 1).
std::ptrdiff_t utf8_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;  // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return -static_cast<std::ptrdiff_t>(i);
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (next < low || next > high) return -static_cast<std::ptrdiff_t>(i);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

// `bytes` as UTF-8 with each maximal invalid subsequence replaced by U+FFFD,
// the way the interpreter's "replace" error handler decodes.
std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const std::ptrdiff_t step = utf8_sequence(bytes);
    if (step > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(step)));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(static_cast<std::size_t>(step > 0 ? step : -step));
  }
  return text;
}


}  // namespace

std::string type_name(PyObject* object) { return utf8_lossy(Py_TYPE(object)->tp_name); }

HeldError type_error(const std::string& message) {
  return make_error(PyExc_TypeError, message.data(), static_cast<Py_ssize_t>(message.size()));
}

}  // namespace tevra
