#pragma once
// The game's dialog messages: read from bank 3, replaced by steps during one attempt, and
// packed back (sharing equal tails) into the game's text block once after the last step.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::text {

inline constexpr size_t MESSAGE_COUNT = 98;
inline constexpr uint8_t TEXT_BANK = 3;
inline constexpr uint16_t POINTER_TABLE = 0xAFBE;  // MESSAGE_COUNT little-endian CPU addresses
inline constexpr uint16_t BLOCK_START = 0xA380;
inline constexpr size_t BLOCK_SIZE = 3134;  // up to the pointer table
inline constexpr int LINE_GLYPHS = 11;
inline constexpr size_t BOX_LINES = 4;

inline constexpr uint8_t GLYPH_END = 0xFF;
inline constexpr uint8_t GLYPH_LINE_BREAK = 0xFD;
inline constexpr uint8_t GLYPH_TILDE = 0xFE;

// Every message as stored in the ROM, terminator included.
RandoResult<std::vector<qn_util::Bytes>> read_vanilla_messages(const rom::Rom& rom);

// The glyph of one character of dialog text: letters in either case, digits, space and
// ! * , - . / ?; a newline or "$" gives the line break, "~" the tilde; nothing else has one.
std::optional<uint8_t> glyph(char32_t c);

// Dialog text in the game's glyph bytes, without a terminator. Letters in either case,
// digits, space and ! * , - . / ?; a newline or "$" breaks the line; "~"; "{XX}" is the
// byte XX and "{+X}" the byte $0X.
RandoResult<qn_util::Bytes> encode(std::string_view text);

// At most `max_lines` lines (cut at newline, "$" and "~") of at most LINE_GLYPHS glyphs.
RandoStatus validate_dialog(std::string_view text, size_t max_lines);

// Words greedily filled into lines of LINE_GLYPHS characters; nothing when a word is too
// long, there are no words, or more than `max_lines` lines are needed.
std::optional<std::string> wrap(std::string_view text, size_t max_lines);

struct Packed {
  qn_util::Bytes block;
  std::vector<size_t> start;  // block offset per message number
};

struct TextTable {
  std::vector<qn_util::Bytes> messages;  // MESSAGE_COUNT, each ending with GLYPH_END
  bool dirty = false;                    // set once any message changed

  // Checks the text fits the dialog box, encodes it and stores it.
  RandoStatus set(size_t message, std::string_view text);
  // Stores raw glyph bytes, adding the terminator when they lack one. Equal bytes leave
  // the table as it was.
  RandoStatus set_bytes(size_t message, qn_util::ByteView bytes);
  // Longest messages first, each sharing the end of an earlier piece when it can.
  Packed pack() const;
  // Writes the block (filled up with GLYPH_END) and the pointer table, only when dirty.
  RandoStatus write(rom::Rom& rom) const;
};

// The attempt's dialog table, read from the working image on first use; later calls in the
// same attempt return the same table.
RandoResult<TextTable*> table(Ctx& ctx);
// Writes the loaded table back (nothing when no message changed) and unloads it; an attempt
// that never loaded it leaves the dialog bank untouched. The pipeline calls it once, after
// the last step, with the writer "text" current.
RandoStatus flush(Ctx& ctx);

}  // namespace qn_rando::text
