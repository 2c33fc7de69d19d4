#pragma once
// One field list per stateful record, and the walks every record gets from it.
//
// A record lists its fields once, in the order of its saved image, as a static function over
// a visitor and one or more records of its type:
//
//   template <class V, class... R>
//   static void visit(V& v, R&... r) {
//     v.bytes("oam", r.oam...);                                  // a run of raw bytes
//     v.value("ctrl", r.ctrl...);                                // a number or bool
//     v.values("slot_x", r.slot_x...);                           // an array of numbers
//     v.checked("line_x", Range{0, 256, "line position"}, r.line_x...);
//     v.masked("mirroring", 3, r.mirroring...);                  // a reader keeps these bits
//     v.optional("sprite0_hit", r.sprite0_hit...);               // presence, then the value
//     v.tristate("override", "sprite-0 override", r.override...); // an optional bool in one byte
//     v.record("cpu", r.cpu...);                                 // a record with its own visit
//     v.list("apu_log", r.apu_log...);                           // a vector of records
//     v.each("fetches", 34, [&](V& v, size_t i) { BgFetch::visit(v, r.fetches[i]...); });
//   }
//
// visit(v, a) walks one record (writing or reading an image, hashing); visit(v, a, b) walks
// two side by side (copying, comparing). A visitor implements the verbs its records use:
// `ImageWriter` and `ImageReader` below are the walks of a fixed-size image (a list, whose
// length varies, is left to the image that holds one), `FieldCopier` copies every verb.
//
// In an image a value takes its type's width, little-endian; a bool is one byte, 0 or 1. An
// optional is its presence byte and then its value (a default one when absent); a tristate,
// an optional bool, is one byte: 0 absent, 1 false, 2 true.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_util::fields {

// The values a checked field may hold (min, min + step, ... up to max); any other value is an
// invalid `what`.
struct Range {
  int64_t min;
  int64_t max;
  const char* what;
  int64_t step = 1;

  bool holds(int64_t x) const { return x >= min && x <= max && (x - min) % step == 0; }
};
inline constexpr Range FLAG{0, 1, "flag"};

namespace detail {
// The unsigned type of a value's image: a bool is one byte.
template <class T>
using Unsigned = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;
template <class T>
using Raw = std::conditional_t<std::is_signed_v<T>, std::make_signed_t<Unsigned<T>>, Unsigned<T>>;
}  // namespace detail

// Appends a record's image.
class ImageWriter {
 public:
  explicit ImageWriter(Bytes& out) : out_(out) {}

  template <class C>
  void bytes(const char*, const C& c) {
    out_.insert(out_.end(), c.begin(), c.end());
  }
  template <class T>
  void value(const char*, const T& x) {
    const auto u = static_cast<uint64_t>(static_cast<detail::Unsigned<T>>(x));
    for (size_t i = 0; i < sizeof(detail::Unsigned<T>); ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  template <class A>
  void values(const char* name, const A& a) {
    for (const auto& x : a) value(name, x);
  }
  template <class T>
  void checked(const char* name, Range, const T& x) {
    value(name, x);
  }
  template <class T>
  void masked(const char* name, T, const T& x) {
    value(name, x);
  }
  template <class T>
  void optional(const char* name, const std::optional<T>& x) {
    value(name, x.has_value());
    const T inner = x.value_or(T{});
    item(name, inner);
  }
  void tristate(const char* name, const char*, const std::optional<bool>& x) {
    value(name, static_cast<uint8_t>(x ? 1 + *x : 0));
  }
  template <class T>
  void record(const char*, const T& x) {
    T::visit(*this, x);
  }
  template <class F>
  void each(const char*, size_t count, F&& f) {
    for (size_t i = 0; i < count; ++i) f(*this, i);
  }

 private:
  template <class T>
  void item(const char* name, const T& x) {
    if constexpr (std::is_arithmetic_v<T>) value(name, x);
    else record(name, x);
  }

  Bytes& out_;
};

// Reads a record's image whose length the caller has checked, so it never runs out. Reading
// goes on past a bad field, but only the first failure in image order is kept.
class ImageReader {
 public:
  explicit ImageReader(ByteView in) : in_(in) {}

  // The `what` of the first field outside its range, or null.
  const char* failure() const { return failure_; }
  size_t position() const { return pos_; }

  template <class C>
  void bytes(const char*, C& c) {
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), c.size(), c.begin());
    pos_ += c.size();
  }
  template <class T>
  void value(const char* name, T& x) {
    if constexpr (std::is_same_v<T, bool>) {
      checked(name, FLAG, x);
    } else {
      x = static_cast<T>(next<T>());
    }
  }
  template <class A>
  void values(const char* name, A& a) {
    for (auto& x : a) value(name, x);
  }
  template <class T>
  void checked(const char*, Range range, T& x) {
    static_assert(sizeof(T) <= 4, "a checked field's value fits an int64_t");
    const auto raw = static_cast<int64_t>(static_cast<detail::Raw<T>>(next<T>()));
    if (!range.holds(raw) && failure_ == nullptr) failure_ = range.what;
    x = static_cast<T>(raw);
  }
  template <class T>
  void masked(const char*, T mask, T& x) {
    x = static_cast<T>(next<T>() & mask);
  }
  template <class T>
  void optional(const char* name, std::optional<T>& x) {
    bool present = false;
    value(name, present);
    T inner{};
    item(name, inner);
    if (present) x = inner;
    else x.reset();
  }
  void tristate(const char*, const char* what, std::optional<bool>& x) {
    const uint8_t raw = next<uint8_t>();
    if (raw > 2 && failure_ == nullptr) failure_ = what;
    if (raw == 0) x.reset();
    else x = raw == 2;
  }
  template <class T>
  void record(const char*, T& x) {
    T::visit(*this, x);
  }
  template <class F>
  void each(const char*, size_t count, F&& f) {
    for (size_t i = 0; i < count; ++i) f(*this, i);
  }

 private:
  template <class T>
  detail::Unsigned<T> next() {
    uint64_t u = 0;
    for (size_t i = 0; i < sizeof(detail::Unsigned<T>); ++i) u |= uint64_t{in_[pos_ + i]} << (8 * i);
    pos_ += sizeof(detail::Unsigned<T>);
    return static_cast<detail::Unsigned<T>>(u);
  }
  template <class T>
  void item(const char* name, T& x) {
    if constexpr (std::is_arithmetic_v<T>) value(name, x);
    else record(name, x);
  }

  ByteView in_;
  size_t pos_ = 0;
  const char* failure_ = nullptr;
};

// Copies every listed field of `src` into `dst`; byte runs (of one length in both) are copied
// in place, so buffers keep their allocation.
struct FieldCopier {
  template <class C>
  void bytes(const char*, C& dst, const C& src) {
    std::copy(src.begin(), src.end(), dst.begin());
  }
  template <class T>
  void value(const char*, T& dst, const T& src) {
    dst = src;
  }
  template <class A>
  void values(const char*, A& dst, const A& src) {
    dst = src;
  }
  template <class T>
  void checked(const char*, Range, T& dst, const T& src) {
    dst = src;
  }
  template <class T>
  void masked(const char*, T, T& dst, const T& src) {
    dst = src;
  }
  template <class T>
  void optional(const char*, std::optional<T>& dst, const std::optional<T>& src) {
    dst = src;
  }
  void tristate(const char*, const char*, std::optional<bool>& dst, const std::optional<bool>& src) { dst = src; }
  template <class T>
  void record(const char*, T& dst, const T& src) {
    T::visit(*this, dst, src);
  }
  template <class T>
  void list(const char*, std::vector<T>& dst, const std::vector<T>& src) {
    dst = src;
  }
  template <class F>
  void each(const char*, size_t count, F&& f) {
    for (size_t i = 0; i < count; ++i) f(*this, i);
  }
};

template <class T>
void write_image(const T& record, Bytes& out) {
  ImageWriter w(out);
  T::visit(w, record);
}

template <class T>
void copy_fields(T& dst, const T& src) {
  FieldCopier c;
  T::visit(c, dst, src);
}

}  // namespace qn_util::fields
