#pragma once
// One table per option group: each row ties a JSON key to a member of the group record. The
// JSON reader and writer, the identity bytes and the active test all walk the same table, so
// a group's key order, array form and identity byte order cannot drift apart.
//
//   constexpr std::array FIELDS = {opt<&CheatOpts::invincible>("invincible"), ...};
//   bool CheatOpts::active() const { return any_set(*this, FIELDS); }

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "qn_util/bytes.hpp"
#include "qn_util/json.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh {

template <class G>
struct OptField {
  std::string_view key;
  bool activates;  // a value other than the default makes the group active
  void (*read)(qn_util::json::Fields& fields, size_t index, G& g);
  void (*write)(qn_util::json::Writer& w, const G& g);
  void (*identity)(qn_util::Bytes& out, const G& g);
  bool (*is_default)(const G& g);
};

namespace opt_detail {

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// Numbers go into the identity little-endian at their own width, signed ones in two's
// complement; a bool is one byte, 0 or 1.
template <class T>
void push_le(qn_util::Bytes& out, T v) {
  using U = std::make_unsigned_t<T>;
  const auto u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

}  // namespace opt_detail

// A row for a bool or integer member.
template <auto Member>
constexpr auto opt(std::string_view key, bool activates = true) {
  using G = typename opt_detail::MemberOf<decltype(Member)>::Class;
  using T = typename opt_detail::MemberOf<decltype(Member)>::Type;
  static_assert(std::is_integral_v<T>);
  return OptField<G>{
      key,
      activates,
      [](qn_util::json::Fields& f, size_t i, G& g) { f.read(i, g.*Member); },
      [](qn_util::json::Writer& w, const G& g) {
        if constexpr (std::is_same_v<T, bool>)
          w.bool_value(g.*Member);
        else if constexpr (std::is_signed_v<T>)
          w.int_value(g.*Member);
        else
          w.uint_value(g.*Member);
      },
      [](qn_util::Bytes& out, const G& g) {
        if constexpr (std::is_same_v<T, bool>)
          out.push_back(g.*Member ? 1 : 0);
        else
          opt_detail::push_le(out, g.*Member);
      },
      [](const G& g) { return g.*Member == G{}.*Member; },
  };
}

// A row for a one-byte enumeration written in JSON by name; its identity byte is its value.
template <auto Member, auto Reader, auto Name>
constexpr auto enum_opt(std::string_view key) {
  using G = typename opt_detail::MemberOf<decltype(Member)>::Class;
  using T = typename opt_detail::MemberOf<decltype(Member)>::Type;
  static_assert(std::is_enum_v<T> && sizeof(T) == 1);
  return OptField<G>{
      key,
      true,
      [](qn_util::json::Fields& f, size_t i, G& g) { f.read(i, g.*Member, Reader); },
      [](qn_util::json::Writer& w, const G& g) { w.string_value(Name(g.*Member)); },
      [](qn_util::Bytes& out, const G& g) { out.push_back(static_cast<uint8_t>(g.*Member)); },
      [](const G& g) { return g.*Member == G{}.*Member; },
  };
}

template <class G, size_t N>
bool any_set(const G& g, const std::array<OptField<G>, N>& table) {
  for (const auto& f : table)
    if (f.activates && !f.is_default(g)) return true;
  return false;
}

template <class G, size_t N>
void write_identity_of(const G& g, const std::array<OptField<G>, N>& table, qn_util::Bytes& out) {
  for (const auto& f : table) f.identity(out, g);
}

template <class G, size_t N>
qn_util::Result<G, qn_util::json::Error> read_group(const qn_util::json::Value& v, std::string_view struct_name,
                                                    const std::array<OptField<G>, N>& table) {
  std::array<std::string_view, N> keys;
  for (size_t i = 0; i < N; ++i) keys[i] = table[i].key;
  qn_util::json::Fields fields(v, struct_name, keys);
  G g;
  for (size_t i = 0; i < N; ++i) table[i].read(fields, i, g);
  return fields.finish(g);
}

template <class G, size_t N>
void write_group(qn_util::json::Writer& w, const G& g, const std::array<OptField<G>, N>& table) {
  w.begin_object();
  for (const auto& f : table) {
    w.key(f.key);
    f.write(w, g);
  }
  w.end_object();
}

}  // namespace qn_core::enh
