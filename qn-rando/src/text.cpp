/*
 * Reads, edits and writes back the dialog messages kept in one ROM bank. table() loads every
 * message once through the pointer table into a TextTable held in the context state. set() checks
 * a plain-text line, encodes it to glyph bytes and stores it through set_bytes(), which marks the
 * table dirty only on a real change. flush() takes the table out of the state; if it is dirty,
 * write() packs the messages into one block, letting a message reuse the tail of a longer one,
 * then stores the block and repoints every entry. wrap() shapes free text into lines that
 * validate_dialog() accepts.
 */
#include "qn_rando/text.hpp"

#include <algorithm>
#include <numeric>

#include "qn_rando/pipeline.hpp"
#include "qn_rando/rom.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::text {

namespace utf8 = qn_util::text;

using qn_util::ByteView;
using qn_util::Bytes;
using qn_util::err;

namespace {

// A message may end at the last byte of the bank, and holds at most this many bytes.
constexpr uint16_t LAST_READ_ADDRESS = 0xBFFF;
constexpr size_t MAX_MESSAGE_BYTES = 513;

RandoError text_error(std::string text) { return RandoError::text_error(std::move(text)); }

using utf8::quoted;

// Value of one hexadecimal digit in either case, or nothing for any other character.
std::optional<uint8_t> hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

}  // namespace

// Digits map upward from 0xD0 and letters from 0xDA, with both cases sharing one glyph, so 'c' and
// 'C' both give 0xDC. Both '\n' and '$' give the line-break glyph.
std::optional<uint8_t> glyph(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xD0 + (c - '0'));
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(0xDA + (c - 'A'));
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(0xDA + (c - 'a'));
  switch (c) {
    case ' ':
      return 0xF4;
    case '!':
      return 0x36;
    case '*':
      return 0x32;
    case ',':
      return 0x9C;
    case '-':
      return 0xF6;
    case '.':
      return 0xCF;
    case '/':
      return 0xCE;
    case '?':
      return 0x34;
    case '\n':
    case '$':
      return GLYPH_LINE_BREAK;
    case '~':
      return GLYPH_TILDE;
    default:
      return std::nullopt;
  }
}

namespace {

// Splits at newline, '$' and '~' and drops the separator. A trailing separator yields a final
// empty line, so "AB$" gives "AB" and "". This count is what the box's line limit is checked
// against.
std::vector<std::string_view> dialog_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '$' || text[i] == '~') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace

// Follows each little-endian pointer and copies bytes up to and including GLYPH_END. A message
// that runs to the last address of the bank, or to MAX_MESSAGE_BYTES bytes, without an end fails
// the whole read instead of being cut short.
RandoResult<std::vector<Bytes>> read_vanilla_messages(const rom::Rom& rom) {
  std::vector<Bytes> messages;
  messages.reserve(MESSAGE_COUNT);
  for (size_t i = 0; i < MESSAGE_COUNT; ++i) {
    const auto entry = static_cast<uint16_t>(POINTER_TABLE + 2 * i);
    auto lo = rom.read_cpu(TEXT_BANK, entry);
    if (!lo) return err(lo.error());
    auto hi = rom.read_cpu(TEXT_BANK, static_cast<uint16_t>(entry + 1));
    if (!hi) return err(hi.error());
    const auto start = static_cast<uint16_t>(*lo | (*hi << 8));
    Bytes message;
    // A 32-bit counter, so stepping past 0xFFFF cannot wrap before the bound check stops the loop.
    for (uint32_t addr = start;; ++addr) {
      auto b = rom.read_cpu(TEXT_BANK, static_cast<uint16_t>(addr));
      if (!b) return err(b.error());
      message.push_back(*b);
      if (*b == GLYPH_END) break;
      // Checked after the push, so an end byte at exactly 0xBFFF, or as the 513th byte, is still
      // accepted.
      if (addr >= LAST_READ_ADDRESS || message.size() >= MAX_MESSAGE_BYTES)
        return err(text_error("message " + std::to_string(i) + " at $" + qn_util::hex_upper(start, 4) +
                              " has no end"));
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

// Produces glyph bytes without the end byte. "{hh}" emits the byte 0xhh directly, and "{+h}" emits
// 0x0h, so "{+A}" gives 0x0A. Any other character must be valid UTF-8 and have a glyph.
RandoResult<Bytes> encode(std::string_view text) {
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    const utf8::Scalar c = utf8::decode(text, i);
    i += c.length;
    if (c.value == '{') {
      // Exactly two characters and a closing brace.
      utf8::Scalar digits[2];
      for (utf8::Scalar& d : digits) {
        if (i >= text.size()) return err(text_error("bad escape in " + quoted(text)));
        d = utf8::decode(text, i);
        i += d.length;
      }
      // The closing brace is tested as a single byte right after the two decoded characters.
      if (i >= text.size() || text[i] != '}') return err(text_error("bad escape in " + quoted(text)));
      const size_t escape_end = i;
      ++i;
      const std::optional<uint8_t> high = digits[0].value == '+' ? std::optional<uint8_t>(0) : hex_digit(digits[0].value);
      const std::optional<uint8_t> low = hex_digit(digits[1].value);
      if (!high || !low) {
        const size_t len = digits[0].length + digits[1].length;
        // Steps back over the two decoded characters so the message shows exactly what stood
        // between the braces.
        return err(text_error("bad escape {" + std::string(text.substr(escape_end - len, len)) + "}"));
      }
      out.push_back(static_cast<uint8_t>(*high << 4 | *low));
      continue;
    }
    const std::optional<uint8_t> g = c.valid() ? glyph(c.value) : std::nullopt;
    if (!g) {
      // i already points past the failed character, so its start is recovered for the message.
      const size_t at = i - c.length;
      return err(text_error("character " + utf8::quoted_char(utf8::decode(text, at).value) + " has no glyph in the dialog font"));
    }
    out.push_back(*g);
  }
  return out;
}

// Counts code points per line and takes each '{' as the one glyph its four-character escape makes.
// For example, "{1F}AB" is 6 code points with one brace, so 6 - 3 = 3 glyphs.
RandoStatus validate_dialog(std::string_view text, size_t max_lines) {
  const std::vector<std::string_view> lines = dialog_lines(text);
  if (lines.size() > max_lines)
    return err(text_error(quoted(text) + ": " + std::to_string(lines.size()) + " lines, the box holds " +
                          std::to_string(max_lines)));
  for (std::string_view line : lines) {
    // An escape is four characters for one glyph. Lines of braces alone fall below zero,
    // which no line may either.
    const auto braces = static_cast<int64_t>(std::count(line.begin(), line.end(), '{'));
    const int64_t length = static_cast<int64_t>(utf8::count_scalars(line)) - 3 * braces;
    if (length > LINE_GLYPHS || length < 0)
      return err(text_error(quoted(line) + " is " + std::to_string(length) + " characters, a line holds " +
                            std::to_string(LINE_GLYPHS)));
  }
  return qn_util::Status{};
}

// Greedy wrap: words split at Unicode white space are joined by single spaces while the line stays
// within LINE_GLYPHS, and otherwise start a new line. Returns nothing when one word alone is too
// long, when the text is blank, or when more than max_lines lines result.
std::optional<std::string> wrap(std::string_view text, size_t max_lines) {
  std::vector<std::string> lines;
  std::string line;
  size_t line_chars = 0;
  for (std::string_view rest = utf8::trim_start(text); !rest.empty(); rest = utf8::trim_start(rest)) {
    const size_t end = std::min(utf8::find_white_space(rest), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest = rest.substr(end);
    const size_t chars = utf8::count_scalars(word);
    if (chars > LINE_GLYPHS) return std::nullopt;
    // The first word of each line lands in the else branch because line_chars is still zero there.
    if (line_chars > 0 && line_chars + 1 + chars <= LINE_GLYPHS) {
      line += ' ';
      line += word;
      line_chars += 1 + chars;
    } else {
      if (line_chars > 0) lines.push_back(std::move(line));
      line = word;
      line_chars = chars;
    }
  }
  if (line_chars > 0) lines.push_back(std::move(line));
  if (lines.empty() || lines.size() > max_lines) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Text is checked against the box's BOX_LINES lines before encoding, so an over-long line never
// reaches the table.
RandoStatus TextTable::set(size_t message, std::string_view text) {
  if (auto ok = validate_dialog(text, BOX_LINES); !ok) return ok;
  auto bytes = encode(text);
  if (!bytes) return err(bytes.error());
  bytes->push_back(GLYPH_END);
  return set_bytes(message, *bytes);
}

RandoStatus TextTable::set_bytes(size_t message, ByteView bytes) {
  if (message >= messages.size()) return err(text_error("no message " + std::to_string(message)));
  Bytes stored(bytes.begin(), bytes.end());
  // Guarantees the stored message ends with GLYPH_END, which pack() relies on for tail sharing.
  if (stored.empty() || stored.back() != GLYPH_END) stored.push_back(GLYPH_END);
  // An identical message leaves dirty unchanged, so rewriting the same text forces no write.
  if (stored == messages[message]) return qn_util::Status{};
  messages[message] = std::move(stored);
  dirty = true;
  return qn_util::Status{};
}

// Places longer messages first, so a shorter one can reuse the last bytes of a piece already laid
// down and take a start inside it at no cost. stable_sort keeps table order among messages of
// equal length.
Packed TextTable::pack() const {
  std::vector<size_t> order(messages.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return messages[a].size() > messages[b].size(); });
  struct Piece {
    size_t start;
    size_t length;
  };
  std::vector<Piece> pieces;
  Packed out;
  out.start.resize(messages.size());
  for (size_t m : order) {
    const Bytes& msg = messages[m];
    auto shared = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) {
      return p.length >= msg.size() &&
             std::equal(msg.begin(), msg.end(), out.block.begin() + static_cast<ptrdiff_t>(p.start + p.length - msg.size()));
    });
    if (shared != pieces.end()) {
      out.start[m] = shared->start + shared->length - msg.size();
      continue;
    }
    out.start[m] = out.block.size();
    pieces.push_back({out.block.size(), msg.size()});
    out.block.insert(out.block.end(), msg.begin(), msg.end());
  }
  return out;
}

RandoStatus TextTable::write(rom::Rom& rom) const {
  // A table nobody changed writes nothing, leaving the ROM's original layout in place.
  if (!dirty) return qn_util::Status{};
  // More pointers than the table holds would overwrite what follows it.
  if (messages.size() != MESSAGE_COUNT) qn_util::fatal("text table without exactly 98 messages");
  Packed packed = pack();
  if (packed.block.size() > BLOCK_SIZE)
    return err(text_error("dialog text needs " + std::to_string(packed.block.size()) + " bytes, the block holds " +
                          std::to_string(BLOCK_SIZE)));
  // Fills the unused rest of the block with GLYPH_END so that no stale bytes remain after the last
  // message.
  packed.block.resize(BLOCK_SIZE, GLYPH_END);
  if (auto ok = rom.write_cpu(TEXT_BANK, BLOCK_START, packed.block); !ok) return ok;
  for (size_t i = 0; i < packed.start.size(); ++i) {
    Bytes pointer;
    // Each pointer is a CPU address, BLOCK_START plus the message's offset in the block, stored
    // little-endian.
    qn_util::push_u16_le(pointer, static_cast<uint16_t>(BLOCK_START + packed.start[i]));
    if (auto ok = rom.write_cpu(TEXT_BANK, static_cast<uint16_t>(POINTER_TABLE + 2 * i), pointer); !ok) return ok;
  }
  return qn_util::Status{};
}

// Loads the messages from the ROM on first use and marks them clean. Later calls return the same
// table until flush().
RandoResult<TextTable*> table(Ctx& ctx) {
  if (!ctx.state.text) {
    auto messages = read_vanilla_messages(ctx.rom);
    if (!messages) return err(messages.error());
    ctx.state.text = TextTable{std::move(*messages), false};
  }
  return &*ctx.state.text;
}

// Moves the table out and clears the state before writing, so a later table() reloads from the ROM
// as written. The state is cleared even when the write fails.
RandoStatus flush(Ctx& ctx) {
  std::optional<TextTable> loaded = std::move(ctx.state.text);
  ctx.state.text.reset();
  if (!loaded) return qn_util::Status{};
  return loaded->write(ctx.rom);
}

}  // namespace qn_rando::text
