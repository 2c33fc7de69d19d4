/*
 * Turns the twelve option groups into a flag string and back, and lists the options that differ
 * from their defaults. Each field is written in table order as its value XORed with the default,
 * so a default field becomes zero bits. Trailing zeros are trimmed per section, and each section
 * is prefixed with its length in 5-bit groups that each carry a continuation bit. The bit stream
 * is then packed six bits per character after the version character '1'. Parsing checks the
 * version and every character, frames all sections, then reads the groups; missing bits read as
 * zero, which means the default. decide resolves a Tri setting using the start group's random
 * rate.
 */
#include "qn_rando/flags.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "qn_rando/rng.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::flags {

namespace {

// A character's index in this 64-character string is its 6-bit value. 'A' stands for six zero
// bits, which is why trailing 'A's can be dropped.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char32_t kVersion = U'1';
constexpr size_t kSections = 12;
// Bounds on the framing: a section holds at most 4096 bits, and its length prefix uses at most
// five groups, which is 25 bits.
constexpr uint32_t kMaxSectionBits = 4096;
constexpr int kMaxPrefixGroups = 5;

using qn_util::text::is_white_space;

// Unicode scalars of the text; a bad byte reads as U+FFFD, so that any byte string gets an
// answer.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const qn_util::text::Scalar c = qn_util::text::decode(text, i);
    out.push_back(c.value);
    i += c.length;
  }
  return out;
}

FlagError simple(FlagError::Kind kind, char32_t c = 0) {
  FlagError e;
  e.kind = kind;
  e.character = c;
  return e;
}

void trim_trailing_zeros(Bits& bits) {
  while (!bits.empty() && !bits.back()) bits.pop_back();
}

// Reads bits [pos, pos + n) as a number, most significant first; bits past the end are 0.
uint32_t read_number(const std::vector<bool>& bits, uint64_t pos, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 1) | ((pos + i < bits.size() && bits[pos + i]) ? 1u : 0u);
  return v;
}

// Collects one Change for each field whose value differs from its default, tagged with the name
// from the latest group() call. This relies on Flags::visit reporting each group's name before its
// fields.
class Describe final : public Visitor {
 public:
  void group(std::string_view name) override { group_ = name; }
  void value(const FieldDef& field, uint32_t v) override { note(field, v); }
  void range(const FieldDef& field, uint32_t v) override { note(field, v); }
  std::vector<Change> changes;

 private:
  void note(const FieldDef& field, uint32_t v) {
    if (v != field.def) changes.push_back({std::string(group_), std::string(field.key), field.describe(v)});
  }
  std::string_view group_;
};

}  // namespace

// Default is 0, Random is 1, and an explicit colour is 2 plus its low six bits. The codes
// therefore run from 0 to 65, which fits the 7-bit color field.
uint32_t NesColor::code() const {
  switch (kind) {
    case Kind::Default:
      return 0;
    case Kind::Random:
      return 1;
    case Kind::Explicit:
      return 2u + (color & 0x3Fu);
  }
  return 0;
}

// Any code of 2 or more becomes an explicit colour after masking. For example, code 66 gives (64 &
// $3F) = $00.
NesColor NesColor::from_code(uint32_t code) {
  if (code == 0) return {};
  if (code == 1) return {Kind::Random, 0};
  return explicit_color(static_cast<uint8_t>((code - 2) & 0x3F));
}

std::string NesColor::describe() const {
  switch (kind) {
    case Kind::Default:
      return "Default";
    case Kind::Random:
      return "Random";
    case Kind::Explicit:
      return "$" + qn_util::hex_upper(color & 0x3Fu, 2);
  }
  return {};
}

uint32_t FieldDef::code_of(uint32_t value) const {
  // A range field is clamped to lo..hi and offset by lo before the XOR. For example, with lo 1 and
  // default 4, the value 4 encodes as 3^3 = 0 and the value 8 as 7^3 = 4. A bool is first reduced
  // to 0 or 1.
  const uint32_t mask = (1u << bits) - 1;
  if (type == FieldType::Range) {
    const uint32_t clamped = std::clamp<uint32_t>(value, lo, hi);
    return ((clamped - lo) ^ (uint32_t{def} - lo)) & mask;
  }
  if (type == FieldType::Bool) value = value != 0 ? 1 : 0;
  return (value ^ def) & mask;
}

uint32_t FieldDef::value_of(uint32_t code) const {
  // Reverses code_of. For example, range code 4 gives (4^3)+1 = 8, and code 0 always gives the
  // default.
  if (type == FieldType::Range) return (code ^ (uint32_t{def} - lo)) + lo;
  return code ^ def;
}

std::string FieldDef::describe(uint32_t value) const {
  switch (type) {
    case FieldType::Bool:
      return value != 0 ? "on" : "off";
    case FieldType::Tri:
    case FieldType::Enum:
      // An empty or missing display text falls back to the number.
      if (value < texts.size() && !texts[value].empty()) return std::string(texts[value]);
      return std::to_string(value);
    case FieldType::Range:
      return std::to_string(value);
    case FieldType::Color:
      return NesColor::from_code(value).describe();
  }
  return {};
}

std::string FlagError::message() const {
  switch (kind) {
    case Kind::Empty:
      return "the flag string is empty";
    case Kind::UnsupportedVersion:
      return "flag string version " + qn_util::text::quoted_char(character) + " is not supported (this build reads " +
             qn_util::text::quoted_char(kVersion) + ")";
    case Kind::BadCharacter:
      return qn_util::text::quoted_char(character) + " is not a flag-string character";
    case Kind::InvalidValue:
      return group + "." + key + " has an invalid value (" + std::to_string(value) + ")";
    case Kind::BadSectionLength:
      return "the flag string is malformed (bad section length)";
  }
  return {};
}

void WriteVisitor::append(const FieldDef& field, uint32_t value) {
  const uint32_t code = field.code_of(value);
  // The code is written most significant bit first, matching how read_number reads it back.
  for (int i = field.bits - 1; i >= 0; --i) bits.push_back(((code >> i) & 1u) != 0);
}

void Flags::visit(Visitor& visitor, bool include_all) const {
  for_each_group(*this, include_all, [&visitor](const auto& group) {
    using G = std::decay_t<decltype(group)>;
    visitor.group(group_name<G>());
    // Range fields go to range() and all other fields to value(), each with the field's current
    // number.
    for (const Field<G>& f : fields_of<G>()) {
      if (f.def.type == FieldType::Range)
        visitor.range(f.def, f.get(group));
      else
        visitor.value(f.def, f.get(group));
    }
  });
}

std::vector<Bits> sections_of(const Flags& flags, bool include_all) {
  std::vector<Bits> sections;
  for_each_group(flags, include_all, [&sections](const auto& group) {
    using G = std::decay_t<decltype(group)>;
    WriteVisitor writer;
    for (const Field<G>& f : fields_of<G>()) writer.value(f.def, f.get(group));
    // Trimming is lossless because the parser reads bits past a section's end as zero, which means
    // the default.
    trim_trailing_zeros(writer.bits);
    sections.push_back(std::move(writer.bits));
  });
  return sections;
}

std::string encode_sections(const std::vector<Bits>& sections) {
  std::vector<bool> stream;
  for (const Bits& section : sections) {
    uint64_t n = section.size();
    // The length is written in 5-bit groups, low group first, each followed by a "more" bit. For
    // example, 37 bits becomes 00101 1, then 00001 0. An empty section still writes one group,
    // 000000.
    do {
      for (int i = 4; i >= 0; --i) stream.push_back(((n >> i) & 1u) != 0);
      stream.push_back(n > 31);
      n >>= 5;
    } while (n != 0);
    stream.insert(stream.end(), section.begin(), section.end());
  }
  // The version character, kVersion.
  std::string text = "1";
  // read_number pads the last character's missing bits with zeros.
  for (size_t pos = 0; pos < stream.size(); pos += 6) text += kAlphabet[read_number(stream, pos, 6)];
  while (text.size() > 1 && text.back() == 'A') text.pop_back();
  return text;
}

template <class G>
qn_util::Result<G, FlagError> read_group(const Bits& bits) {
  G group{};
  std::optional<FlagError> first_invalid;
  uint64_t pos = 0;
  // Fields are read in table order, and the position advances by the full width even when a value
  // is invalid. Only the first invalid field is reported, and it fails the whole group.
  for (const Field<G>& f : fields_of<G>()) {
    const uint32_t value = f.def.value_of(read_number(bits, pos, f.def.bits));
    pos += f.def.bits;
    if (f.def.valid(value)) {
      f.set(group, value);
    } else if (!first_invalid) {
      FlagError e;
      e.kind = FlagError::Kind::InvalidValue;
      e.group = std::string(group_name<G>());
      e.key = std::string(f.def.key);
      e.value = value;
      first_invalid = std::move(e);
    }
  }
  if (first_invalid) return qn_util::err(std::move(*first_invalid));
  return group;
}

template qn_util::Result<StartFlags, FlagError> read_group<StartFlags>(const Bits&);
template qn_util::Result<OverworldFlags, FlagError> read_group<OverworldFlags>(const Bits&);
template qn_util::Result<PalaceFlags, FlagError> read_group<PalaceFlags>(const Bits&);
template qn_util::Result<ItemFlags, FlagError> read_group<ItemFlags>(const Bits&);
template qn_util::Result<EnemyFlags, FlagError> read_group<EnemyFlags>(const Bits&);
template qn_util::Result<StatsFlags, FlagError> read_group<StatsFlags>(const Bits&);
template qn_util::Result<SpellFlags, FlagError> read_group<SpellFlags>(const Bits&);
template qn_util::Result<DropFlags, FlagError> read_group<DropFlags>(const Bits&);
template qn_util::Result<HintFlags, FlagError> read_group<HintFlags>(const Bits&);
template qn_util::Result<TownFlags, FlagError> read_group<TownFlags>(const Bits&);
template qn_util::Result<QolFlags, FlagError> read_group<QolFlags>(const Bits&);
template qn_util::Result<CosmeticFlags, FlagError> read_group<CosmeticFlags>(const Bits&);

qn_util::Result<Flags, FlagError> Flags::from_flag_string(std::string_view text) {
  std::vector<char32_t> chars = decode_utf8(text);
  // Leading and trailing whitespace is trimmed before the version check. If nothing else remains,
  // the string counts as empty.
  const auto first = std::find_if_not(chars.begin(), chars.end(), is_white_space);
  const auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), is_white_space).base();
  if (first == last) return qn_util::err(simple(FlagError::Kind::Empty));
  if (*first != kVersion) return qn_util::err(simple(FlagError::Kind::UnsupportedVersion, *first));

  // Every character is checked before any section is read.
  std::vector<bool> stream;
  stream.reserve(static_cast<size_t>(last - first) * 6);
  for (auto it = first + 1; it != last; ++it) {
    // Any non-ASCII scalar, including the U+FFFD that stands in for a bad byte, is rejected as a
    // bad character.
    const size_t v = *it < 0x80 ? kAlphabet.find(static_cast<char>(*it)) : std::string_view::npos;
    if (v == std::string_view::npos) return qn_util::err(simple(FlagError::Kind::BadCharacter, *it));
    for (int i = 5; i >= 0; --i) stream.push_back(((v >> i) & 1u) != 0);
  }

  // All twelve sections are framed before any field is read: framing errors come first.
  std::array<Bits, kSections> sections;
  uint64_t pos = 0;
  for (Bits& body : sections) {
    uint32_t n = 0;
    for (int g = 0;; ++g) {
      // Bits past the end of the stream read as zero. A string cut short therefore frames its
      // remaining sections as empty, and those groups read as their defaults.
      n |= read_number(stream, pos, 5) << (5 * g);
      const bool more = read_number(stream, pos + 5, 1) != 0;
      pos += 6;
      if (!more) break;
      if (g + 1 == kMaxPrefixGroups) return qn_util::err(simple(FlagError::Kind::BadSectionLength));
    }
    if (n > kMaxSectionBits) return qn_util::err(simple(FlagError::Kind::BadSectionLength));
    body.resize(n);
    for (uint32_t i = 0; i < n; ++i) body[i] = pos + i < stream.size() && stream[pos + i];
    pos += n;
  }

  Flags flags;
  std::optional<FlagError> failure;
  size_t index = 0;
  for_each_group(flags, true, [&](auto& group) {
    using G = std::decay_t<decltype(group)>;
    // The index moves forward before the failure check, so each group stays paired with its own
    // section even after an earlier group has failed.
    const Bits& body = sections[index++];
    if (failure) return;
    qn_util::Result<G, FlagError> read = read_group<G>(body);
    if (read)
      group = std::move(read).value();
    else
      failure = read.error();
  });
  if (failure) return qn_util::err(std::move(*failure));
  return flags;
}

std::string Flags::to_flag_string() const { return encode_sections(sections_of(*this, true)); }

std::string Flags::seed_flag_string() const { return encode_sections(sections_of(*this, false)); }

std::vector<Change> Flags::describe_changes() const {
  Describe describe;
  visit(describe, true);
  return std::move(describe.changes);
}

Chance random_flag_chance(uint8_t random_flag_rate) {
  // The field is two bits wide; a larger number behaves as the flag string would carry it.
  static constexpr std::array<Chance, 4> kRates = {{{1, 4}, {1, 2}, {3, 4}, {9, 10}}};
  // For example, a rate of 5 is masked to 1, which gives a chance of 1 in 2.
  return kRates[random_flag_rate & 3u];
}

bool Flags::decide(Tri value, rng::Rng& rng) const {
  switch (value) {
    case Tri::Off:
      return false;
    case Tri::On:
      return true;
    case Tri::Random:
      break;
  }
  // Only Random reaches this point and draws from the RNG. The chance comes from this record's own
  // start.random_flag_rate.
  const Chance c = random_flag_chance(start.random_flag_rate);
  return rng.chance(c.k, c.n);
}

}  // namespace qn_rando::flags
