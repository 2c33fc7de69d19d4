/*
 * Writes EnhState as a fixed-size byte image by visiting its fields in order, each stored
 * little-endian, and reads such an image back field by field. Reading accepts an image that ends
 * exactly between two fields and leaves the remaining fields zero. It rejects an image that ends
 * inside a field, or whose place_saved byte is above 1. A compile-time check makes the summed
 * field widths match IMAGE_SIZE, and the hash is FNV-1a 64 over the written image.
 */
#include "qn_core/enh/state.hpp"

#include <optional>
#include <type_traits>

#include "qn_util/fnv1a.hpp"

namespace qn_core::enh {

namespace {

// Bytes a field takes in the image; the std::array specialisation counts element count times
// element size.
template <class T>
struct Width {
  static constexpr size_t value = sizeof(T);
};
template <class T, size_t N>
struct Width<std::array<T, N>> {
  static constexpr size_t value = N * sizeof(T);
};

template <class T>
void put(qn_util::Bytes& out, T v) {
  // Lowest byte first: a uint16_t 0x1234 pushes 0x34, then 0x12.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
template <class T, size_t N>
void put(qn_util::Bytes& out, const std::array<T, N>& a) {
  for (const T& v : a) put(out, v);
}

template <class T>
void take(const uint8_t*& p, T& v) {
  v = 0;
  // Reassembles the little-endian bytes put wrote, advancing p by sizeof(T).
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(T{*p++} << (8 * i)));
}
template <class T, size_t N>
void take(const uint8_t*& p, std::array<T, N>& a) {
  for (T& v : a) take(p, v);
}

constexpr size_t image_size() {
  size_t n = 0;
  EnhState s;
  EnhState::visit(s, [&](const auto& f) { n += Width<std::remove_cvref_t<decltype(f)>>::value; });
  return n;
}
// A field added to visit without growing IMAGE_SIZE fails the build here.
static_assert(image_size() == EnhState::IMAGE_SIZE);

}  // namespace

std::string_view field_name(EnhStateError e) {
  return e == EnhStateError::BadFlag ? "enhancement flag" : "enhancement state";
}

void EnhState::write(qn_util::Bytes& out) const {
  out.reserve(out.size() + IMAGE_SIZE);
  visit(*this, [&](const auto& f) { put(out, f); });
}

qn_util::Result<EnhState, EnhStateError> EnhState::read(qn_util::ByteView bytes) {
  EnhState s;
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  bool stopped = false;
  std::optional<EnhStateError> error;
  // Fields after the image's end are never read, and bytes past the last field are ignored.
  visit(s, [&](auto& f) {
    if (stopped) return;
    constexpr size_t width = Width<std::remove_cvref_t<decltype(f)>>::value;
    if (left == 0) {
      stopped = true;  // the image ended at a field boundary: the rest stays 0
      return;
    }
    // Ending inside a field is Truncated; the partly filled state is discarded because the error
    // is returned.
    if (left < width) {
      stopped = true;
      error = EnhStateError::Truncated;
      return;
    }
    take(p, f);
    left -= width;
    // The field is identified by address; reading stops at a place_saved above 1, so later fields
    // stay zero.
    if (static_cast<const void*>(&f) == &s.place_saved && s.place_saved > 1) {
      stopped = true;
      error = EnhStateError::BadFlag;
    }
  });
  if (error) return qn_util::err(*error);
  return s;
}

uint64_t EnhState::hash() const {
  qn_util::Bytes image;
  write(image);
  return qn_util::fnv1a64(image);
}

}  // namespace qn_core::enh
