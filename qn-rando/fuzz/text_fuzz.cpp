// Dialog text: any text through the encoder, the dialog-box check and the word wrapper, and
// up to eight pieces of it (split at '|') stored in a text table that is packed into a ROM
// image and read back: what reads back is each stored message up to its first terminator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"

namespace {

namespace text = qn_rando::text;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

const qn_rando::rom::Rom& blank_rom() {
  static const qn_rando::rom::Rom rom = [] {
    auto r = qn_rando::rom::Rom::from_body(qn_util::Bytes(qn_rando::rom::BODY_SIZE_8_BANKS, 0));
    if (!r) __builtin_trap();
    return std::move(*r);
  }();
  return rom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto e = text::encode(input); e) {
    require(std::find(e->begin(), e->end(), text::GLYPH_END) == e->end() || input.find('{') != input.npos);
  } else {
    require(!e.error().message().empty());
  }
  for (size_t lines = 1; lines <= text::BOX_LINES; ++lines) {
    (void)text::validate_dialog(input, lines);
    (void)text::wrap(input, lines);
  }

  text::TextTable table;
  table.messages.assign(text::MESSAGE_COUNT, qn_util::Bytes{text::GLYPH_END});
  size_t message = size % text::MESSAGE_COUNT;
  std::string_view rest = input;
  for (int piece = 0; piece < 8 && !rest.empty(); ++piece) {
    const size_t cut = std::min(rest.find('|'), rest.size());
    const std::string_view part = rest.substr(0, cut);
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    if (piece % 2 == 0) {
      (void)table.set(message, part);
    } else {
      (void)table.set_bytes(message, qn_util::as_bytes(part));
    }
    message = (message * 7 + 3) % text::MESSAGE_COUNT;
  }
  for (const qn_util::Bytes& m : table.messages) require(!m.empty() && m.back() == text::GLYPH_END);
  if (!table.dirty) return 0;

  qn_rando::rom::Rom rom = blank_rom().clone();
  if (!table.write(rom)) return 0;
  auto back = text::read_vanilla_messages(rom);
  require(back.ok() && back->size() == text::MESSAGE_COUNT);
  for (size_t i = 0; i < text::MESSAGE_COUNT; ++i) {
    const qn_util::Bytes& stored = table.messages[i];
    const auto end = std::find(stored.begin(), stored.end(), text::GLYPH_END) + 1;
    require(std::equal(stored.begin(), end, (*back)[i].begin(), (*back)[i].end()));
  }
  return 0;
}
