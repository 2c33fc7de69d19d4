/*
 * Builds a synthetic cartridge body: pseudo-random filler, a fixed bank of RTS bytes, and named
 * regions of known bytes planted at the CPU addresses the randomizer reads or patches. Every plant
 * goes through plant_at, which records the region and refuses any overlap with an earlier one, so
 * the constructor's order decides which planting aborts. Tests use region() and broken() to
 * corrupt a single region, and self_test() checks the finished body through the randomizer's own
 * readers.
 */
#include "qn_rando_testkit/synthetic_vanilla.hpp"

#include "qn_rando_testkit/synthetic_palaces.hpp"

#include <algorithm>

#include "qn_rando/free_space.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/world.hpp"
#include "qn_util/result.hpp"

namespace qn_rando_testkit {

namespace {

using qn_util::Bytes;

constexpr uint32_t kBank = 0x4000;
constexpr uint32_t kChrSize = 0x20000;

// Filler that looks like nothing in particular and never repeats a short pattern.
void fill(Bytes& body) {
  // A nonzero xorshift32 seed keeps the state from sticking at zero, and a fixed seed makes every
  // body identical; only the top byte of each step is kept.
  uint32_t x = 0x2545F491u;
  for (uint8_t& b : body) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
}

}  // namespace

SyntheticVanilla::SyntheticVanilla(size_t body_size) : body_(body_size) {
  if (body_size != BODY_8_BANKS && body_size != BODY_16_BANKS) qn_util::fatal("synthetic body of an odd size");
  fill(body_);

  // The fixed bank is code: RTS everywhere but the routines below, so a walk never runs away.
  std::fill(body_.begin() + static_cast<ptrdiff_t>(offset(7, 0xC000)),
            body_.begin() + static_cast<ptrdiff_t>(offset(7, 0xC000) + kBank), 0x60);

  // Free ranges go in first as $FF runs, so any later feature planted into free space aborts as an
  // overlap, and self_test can demand they stay $FF.
  for (const qn_rando::rom::FreeRange& r : qn_rando::rom::FREE_SPACE)
    plant("free space: bank " + std::to_string(r.bank) + " $" + qn_util::hex_upper(r.start, 4), r.bank, r.start,
          Bytes(r.end - r.start, 0xFF));

  // Bank switching of this stand-in: a write of A anywhere in $8000-$FFFF maps bank A.
  plant("map bank 0", 7, 0xFFC5, {0xA9, 0x00, 0x4C, 0xCC, 0xFF});  // LDA #0, JMP $FFCC
  plant("map bank A", 7, 0xFFCC, {0x8D, 0x00, 0x80, 0x60});        // STA $8000, RTS
  plant("reset", 7, 0xFF00, {0x78, 0x4C, 0x01, 0xFF});             // SEI, JMP *
  // The NMI, reset and IRQ vectors all point at $FF00, the reset loop.
  plant("vectors", 7, 0xFFFA, {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF});

  // Feature patch sites with the bytes the game has there, and the data they name.
  plant("normal speed caps", 0, 0x93B3, {0x18, 0xE8});
  plant("walk animation table", 0, 0x93B7, {0x0C, 0x0A, 0x08, 0x06, 0x04});
  plant("speed compare 1", 0, 0x93FD, {0xA5, 0x70, 0xD9, 0xB3, 0x93});
  plant("speed compare 2", 0, 0x940E, {0xD9, 0xB3, 0x93});
  plant("walk animation lookup", 0, 0x9458, {0xB9, 0xB7, 0x93});
  plant("sword", 0, 0x984A, {0x29, 0x10});
  plant("hurt pop", 7, 0xE361, {0xA9, 0xFE, 0x8D, 0x7D, 0x05});
  plant("recoil", 7, 0xE3B3, {0xB9, 0x6C, 0xE3, 0x85, 0x70});
  plant("boss pop", 7, 0xE590, {0x0E, 0x7D, 0x05});

  // Dialog: 98 short messages of glyphs packed from the block start, and their pointers.
  Bytes block, pointers;
  for (size_t i = 0; i < qn_rando::text::MESSAGE_COUNT; ++i) {
    // The pointer is taken before the message is appended, so message i starts at BLOCK_START +
    // 3*i; for i = 27 the glyphs are $DB, $D7 and the pointer is BLOCK_START + 81.
    qn_util::push_u16_le(pointers, static_cast<uint16_t>(qn_rando::text::BLOCK_START + block.size()));
    block.insert(block.end(), {static_cast<uint8_t>(0xDA + i % 26), static_cast<uint8_t>(0xD0 + i % 10),
                               qn_rando::text::GLYPH_END});
  }
  block.resize(qn_rando::text::BLOCK_SIZE, qn_rando::text::GLYPH_END);
  plant("dialog text block", qn_rando::text::TEXT_BANK, qn_rando::text::BLOCK_START, block);
  plant("dialog pointer table", qn_rando::text::TEXT_BANK, qn_rando::text::POINTER_TABLE, pointers);

  // These run after the dialog, so each of their regions is checked for overlap against everything
  // planted above.
  plant_world();
  plant_palaces();
  plant_palace_sites();
  plant_hints();
  plant_small();
}

uint32_t SyntheticVanilla::offset(uint8_t bank, uint16_t addr) const {
  const uint32_t prg = static_cast<uint32_t>(body_.size() - kChrSize);
  // Addresses from $C000 ignore the bank and land in the last PRG bank, at prg - $4000 onward;
  // lower addresses give bank * $4000 + (addr - $8000), so bank 0 $93B3 is offset $13B3.
  if (addr >= 0xC000) return prg - kBank + (addr - 0xC000u);
  return bank * kBank + (addr - 0x8000u);
}

void SyntheticVanilla::plant(std::string name, uint8_t bank, uint16_t addr, Bytes bytes) {
  plant_at(std::move(name), offset(bank, addr), std::move(bytes));
}

void SyntheticVanilla::plant_at(std::string name, uint32_t at, Bytes bytes) {
  // The overlap test uses half-open ranges, so an empty region never overlaps anything.
  if (at + bytes.size() > body_.size()) qn_util::fatal("synthetic image: " + name + " runs past the body");
  for (const Region& r : regions_)
    if (at < r.offset + r.bytes.size() && r.offset < at + bytes.size())
      qn_util::fatal("synthetic image: " + name + " overlaps " + r.name);
  std::copy(bytes.begin(), bytes.end(), body_.begin() + at);
  regions_.push_back({std::move(name), at, std::move(bytes)});
}

const Region& SyntheticVanilla::region(std::string_view name) const {
  for (const Region& r : regions_)
    if (r.name == name) return r;
  // Names are matched in planting order, so with duplicate names the first region wins.
  qn_util::fatal("synthetic image has no region " + std::string(name));
}

Bytes SyntheticVanilla::broken(std::string_view name) const {
  Bytes out = body_;
  const Region& r = region(name);
  // Inverting each byte makes every byte of the region differ from its planted value, while the
  // rest of the copy stays unchanged.
  for (size_t i = 0; i < r.bytes.size(); ++i) out[r.offset + i] = static_cast<uint8_t>(~r.bytes[i]);
  return out;
}

std::vector<std::string> SyntheticVanilla::self_test() const {
  std::vector<std::string> problems;
  for (const Region& r : regions_)
    if (!std::equal(r.bytes.begin(), r.bytes.end(), body_.begin() + r.offset))
      problems.push_back(r.name + " does not hold its bytes");
  auto rom = qn_rando::rom::Rom::from_body(body_);
  // A failed parse returns only its own message and drops the problems found so far; the world
  // step below does the same.
  if (!rom) return {rom.error().message()};
  for (const qn_rando::rom::FreeRange& fr : qn_rando::rom::FREE_SPACE)
    for (uint32_t a = fr.start; a < fr.end; ++a)
      if (*rom->read_cpu(fr.bank, static_cast<uint16_t>(a)) != 0xFF) {
        problems.push_back("free space " + std::string(fr.why) + " is not $FF");
        // The first byte that is not $FF stops the scan, so each range is reported at most once.
        break;
      }
  auto messages = qn_rando::text::read_vanilla_messages(*rom);
  if (!messages) problems.push_back(messages.error().message());
  auto world = qn_rando::world::World::vanilla(*rom);
  if (!world) return {world.error().message()};
  // Each name is a place that even the relaxed world cannot reach.
  for (const std::string& name : world->relax_to_solvable()) problems.push_back("the world cannot reach " + name);
  for (std::string& p : palace_problems(body_)) problems.push_back(std::move(p));
  return problems;
}

}  // namespace qn_rando_testkit
