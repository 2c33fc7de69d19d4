#include "qn_verify/movie_bk2.hpp"

#include <algorithm>

#include "text.hpp"

namespace qn_verify::movie_bk2 {

using qn_util::ByteView;
using qn_util::err;
using Kind = Bk2Error::Kind;

namespace {

using BitTable = std::array<uint8_t, 8>;

// Glyph position to pad bit when the key line names nothing better: Up, Down, Left,
// Right, Start, Select, B, A.
constexpr BitTable kDefaultBits = {4, 5, 6, 7, 3, 2, 1, 0};

bool is_held(char32_t glyph) { return glyph != U' ' && glyph != U'-' && glyph != U'.' && glyph != U'_'; }

std::string_view drop_bom(std::string_view s) {
  if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

// Splits at every `sep` into `out`; empty pieces are kept unless `drop_empty`.
void split_into(std::vector<std::string_view>& out, std::string_view s, char sep, bool drop_empty = false) {
  out.clear();
  for (size_t start = 0;;) {
    const size_t at = s.find(sep, start);
    const std::string_view piece = s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!piece.empty() || !drop_empty) out.push_back(piece);
    if (at == std::string_view::npos) return;
    start = at + 1;
  }
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  split_into(out, s, sep);
  return out;
}

// "P1 Up", "P12 B": a pad button rather than a console one.
bool names_pad_button(std::string_view name) {
  if (name.size() < 3 || name[0] != 'P') return false;
  size_t i = 1;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  return i > 1 && i < name.size() && name[i] == ' ';
}

// The console buttons of a key text: the names of its first non-empty '#' group, unless
// that group lists pad buttons. Without a usable key the movie's usual pair is assumed.
std::vector<std::string> console_names_of(const std::optional<std::string>& key) {
  if (key && !text::trim(*key).empty()) {
    for (std::string_view group : split(text::trim(*key), '#')) {
      if (text::trim(group).empty()) continue;
      std::vector<std::string> names;
      for (std::string_view name : split(group, '|')) {
        name = text::trim(name);
        if (name.empty()) continue;
        if (names_pad_button(name)) return {};
        names.push_back(text::ascii_lower(name));
      }
      return names;
    }
  }
  return {"power", "reset"};
}

// The pad bit a key name stands for, by its last word ("P1 Select" -> Select).
std::optional<uint8_t> bit_of_name(std::string_view name) {
  while (!name.empty() && name.front() == '#') name.remove_prefix(1);
  name = text::trim_end(name);
  size_t word = 0;
  for (size_t pos = 0; pos < name.size();) {
    const text::Scalar sc = text::decode(name, pos);
    pos += sc.length;
    if (text::is_white_space(sc.value)) word = pos;
  }
  const std::string last = text::ascii_lower(name.substr(word));
  static constexpr std::pair<std::string_view, uint8_t> kBits[] = {
      {"a", 0}, {"b", 1}, {"select", 2}, {"start", 3}, {"up", 4}, {"down", 5}, {"left", 6}, {"right", 7}};
  for (const auto& [word_name, bit] : kBits)
    if (last == word_name) return bit;
  return std::nullopt;
}

// The pad bit each '|'-separated name of a key text stands for, or -1 for none. Worked
// out once per key line: rows of changing shape then cost only their own length, however
// long the key.
using KeyBits = std::vector<int8_t>;

KeyBits key_bits_of(std::string_view key) {
  KeyBits bits;
  for (size_t start = 0;;) {
    const size_t at = key.find('|', start);
    const std::optional<uint8_t> bit =
        bit_of_name(key.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    bits.push_back(bit ? static_cast<int8_t>(*bit) : int8_t{-1});
    if (at == std::string_view::npos) return bits;
    start = at + 1;
  }
}

// How the glyphs of rows of one shape map to pad bits. Rows keep using it while their
// field widths stay the same, so the key line is only interpreted once per shape.
struct Layout {
  std::vector<size_t> widths;
  std::vector<BitTable> tables;  // one per working field; empty: the default table for all
};

// `key` is null when the log has no key line.
Layout derive_layout(std::vector<size_t> widths, const KeyBits* key) {
  Layout layout{std::move(widths), {}};
  if (!key) return layout;
  size_t next = 0;
  std::vector<BitTable> tables;
  for (size_t width : layout.widths) {
    if (key->size() - next < width) return layout;  // too few names: no tables at all
    BitTable table = kDefaultBits;
    for (size_t k = 0; k < std::min<size_t>(width, 8); ++k)
      if (const int8_t bit = (*key)[next + k]; bit >= 0) table[k] = static_cast<uint8_t>(bit);
    tables.push_back(table);
    next += width;
  }
  layout.tables = std::move(tables);
  return layout;
}

// Reads the input log line by line with the state the key line sets up.
class InputLogReader {
 public:
  qn_util::Result<Bk2InputLog, Bk2Error> read(std::string_view source) {
    text::Lines lines(drop_bom(source));
    std::string_view raw;
    uint32_t number = 0;
    while (lines.next(raw, number)) {
      const std::string_view line = text::trim(raw);
      if (line.empty()) continue;
      if (text::eq_ignore_ascii_case(line, "[Input]")) {
        in_section_ = true;
      } else if (line.front() == '[' && line.back() == ']') {
        if (in_section_) break;
      } else if (text::starts_with_ignore_ascii_case(line, "logkey:")) {
        log_.log_key = std::string(text::trim(line.substr(7)));
        console_names_.reset();
        key_bits_.reset();
        layout_.reset();
        in_section_ = true;
      } else if (line.front() == '|') {
        if (auto r = read_row(line, number); !r) return err(std::move(r.error()));
      } else if (in_section_ && !log_.frames.empty()) {
        break;
      }
    }
    return std::move(log_);
  }

 private:
  qn_util::Result<qn_util::Status, Bk2Error> read_row(std::string_view line, uint32_t number) {
    // Scratch vectors live across rows: a long log then allocates only its frames.
    std::vector<std::string_view>& fields = fields_;
    split_into(fields, line, '|', true);
    if (fields.empty()) return qn_util::Status{};

    Bk2Frame frame;
    frame.line = number;
    std::span<const std::string_view> working(fields);
    if (fields.size() >= 2) {
      frame.number = text::parse_unsigned(text::trim(fields[0]), UINT64_MAX);
      if (frame.number) working = working.subspan(1);
    }

    if (!console_names_) console_names_ = console_names_of(log_.log_key);
    const std::vector<std::string>& names = *console_names_;
    const bool has_console =
        !names.empty() && working.size() >= 2 && text::count_scalars(working[0]) == names.size();
    if (has_console) {
      size_t pos = 0;
      for (const std::string& name : names) {
        const text::Scalar glyph = text::decode(working[0], pos);
        pos += glyph.length;
        if (!is_held(glyph.value)) continue;
        if (name == "reset") {
          frame.console |= 1;
        } else if (name == "power") {
          frame.console |= 2;
        } else {
          Bk2Error e = Bk2Error::of(Kind::ConsoleButton, name);
          e.line = number;
          return err(std::move(e));
        }
      }
    }

    std::vector<size_t>& widths = widths_;
    widths.clear();
    for (std::string_view f : working) widths.push_back(text::count_scalars(f));
    if (!layout_ || layout_->widths != widths) {
      if (log_.log_key && !key_bits_) key_bits_ = key_bits_of(*log_.log_key);
      layout_ = derive_layout(widths, key_bits_ ? &*key_bits_ : nullptr);
    }

    for (size_t i = has_console ? 1 : 0; i < working.size(); ++i) {
      const std::string_view field = working[i];
      const size_t cells = layout_->widths[i];
      if (cells < 8) {
        Bk2Error e = Bk2Error::of(Kind::PadFieldWidth, field, cells);
        e.line = number;
        return err(std::move(e));
      }
      const BitTable& bits = layout_->tables.empty() ? kDefaultBits : layout_->tables[i];
      uint8_t pad = 0;
      size_t pos = 0;
      for (size_t k = 0; k < 8; ++k) {
        const text::Scalar glyph = text::decode(field, pos);
        pos += glyph.length;
        if (is_held(glyph.value)) pad = static_cast<uint8_t>(pad | (1u << bits[k]));
      }
      frame.pads.push_back(pad);
    }
    frame.p1 = frame.pads.front();
    log_.frames.push_back(std::move(frame));
    return qn_util::Status{};
  }

  Bk2InputLog log_;
  bool in_section_ = false;
  std::optional<std::vector<std::string>> console_names_;  // derived at the first row of a key
  std::optional<KeyBits> key_bits_;                        // likewise
  std::optional<Layout> layout_;
  std::vector<std::string_view> fields_;
  std::vector<size_t> widths_;
};

const CentralEntry* find_entry(const std::vector<CentralEntry>& entries, std::string_view name) {
  for (const CentralEntry& e : entries)
    if (e.name == name) return &e;
  for (const CentralEntry& e : entries)
    if (text::eq_ignore_ascii_case(e.name, name)) return &e;
  return nullptr;
}

std::optional<std::string> header_value(const HeaderPairs& header, std::string_view key) {
  for (const auto& [k, v] : header)
    if (text::eq_ignore_ascii_case(k, key)) return v;
  return std::nullopt;
}

std::string_view as_text(const qn_util::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::string> Bk2Movie::platform() const { return header_value(header, "Platform"); }
std::optional<std::string> Bk2Movie::game_name() const { return header_value(header, "GameName"); }

bool Bk2Movie::rom_name_looks_like_qn_usa() const {
  const std::optional<std::string> name = game_name();
  return name && text::ascii_lower(*name).find("quenari") != std::string::npos;
}

std::vector<std::string> Bk2Movie::warnings() const {
  std::vector<std::string> out;
  if (const auto p = platform(); !p) {
    out.push_back("Header.txt missing Platform");
  } else if (!text::eq_ignore_ascii_case(*p, "NES")) {
    out.push_back("Platform " + text::quoted(*p) + " is not NES");
  }
  if (const auto g = game_name(); !g) {
    out.push_back("Header.txt missing GameName");
  } else if (!rom_name_looks_like_qn_usa()) {
    out.push_back("GameName " + text::quoted(*g) + " does not look like Quenari II");
  }
  // Frames with the button held, not separate presses.
  const auto held = [this](uint8_t bit) {
    return std::count_if(input_log.frames.begin(), input_log.frames.end(),
                         [bit](const Bk2Frame& f) { return (f.console & bit) != 0; });
  };
  if (const auto resets = held(1); resets > 0)
    out.push_back(std::to_string(resets) + " Reset press(es) present; lockstep does not model reset");
  if (const auto powers = held(2); powers > 0)
    out.push_back(std::to_string(powers) + " Power press(es) present; replay must power-cycle there");
  return out;
}

std::vector<uint8_t> Bk2Movie::pad1_track() const {
  std::vector<uint8_t> track;
  track.reserve(input_log.frames.size());
  for (const Bk2Frame& f : input_log.frames) track.push_back(f.p1);
  return track;
}

HeaderPairs parse_header_txt(std::string_view source) {
  std::string body(drop_bom(source));
  // Carriage-return-only, line-feed and CR/LF line ends all become line breaks.
  std::replace(body.begin(), body.end(), '\r', '\n');
  HeaderPairs pairs;
  for (std::string_view raw : split(body, '\n')) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    const size_t gap = text::find_white_space(line);
    if (gap == std::string_view::npos) {
      pairs.emplace_back(std::string(line), std::string());
    } else {
      pairs.emplace_back(std::string(line.substr(0, gap)), std::string(text::trim_start(line.substr(gap))));
    }
  }
  return pairs;
}

qn_util::Result<Bk2InputLog, Bk2Error> parse_input_log(std::string_view source) {
  return InputLogReader().read(source);
}

qn_util::Result<Bk2Movie, Bk2Error> parse_bk2_zip(ByteView data) {
  auto entries = parse_central(data);
  if (!entries) return err(std::move(entries.error()));

  Bk2Movie movie;
  movie.entry_names.reserve(entries->size());
  for (const CentralEntry& e : *entries) movie.entry_names.push_back(e.name);

  const CentralEntry* log_entry = find_entry(*entries, "Input Log.txt");
  if (!log_entry) return err(Bk2Error::of(Kind::NoInputLog));
  auto log_bytes = extract(data, *log_entry);
  if (!log_bytes) return err(std::move(log_bytes.error()));
  if (std::optional<std::string> bad = text::utf8_error(*log_bytes)) {
    Bk2Error e = Bk2Error::of(Kind::InputLogNotUtf8);
    e.detail = std::move(*bad);
    return err(std::move(e));
  }
  auto log = parse_input_log(as_text(*log_bytes));
  if (!log) return err(std::move(log.error()));
  movie.input_log = std::move(*log);

  if (const CentralEntry* header_entry = find_entry(*entries, "Header.txt")) {
    auto header_bytes = extract(data, *header_entry);
    if (!header_bytes) return err(std::move(header_bytes.error()));
    if (std::optional<std::string> bad = text::utf8_error(*header_bytes)) {
      Bk2Error e = Bk2Error::of(Kind::HeaderNotUtf8);
      e.detail = std::move(*bad);
      return err(std::move(e));
    }
    movie.header = parse_header_txt(as_text(*header_bytes));
  }
  return movie;
}

}  // namespace qn_verify::movie_bk2
