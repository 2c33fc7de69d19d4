/*
 * Prepares the data that the side-view routine twins read. add_tables writes the ROM-side tables
 * into the cart: probe offsets, tile page bases, contact bits and the spawn's speed and row
 * tables. The other helpers write game memory: seeded random tile pages, an enemy table with its
 * pointer at $D6/$D7, and per-type HP and start-routine tables. tile_addr forms the same address
 * the collision test reads.
 */
#include "qn_testkit/sideview_area.hpp"

#include <random>

namespace qn_testkit::sideview_area {

namespace {

// Addresses from $6000 to $7FFF go to PRG RAM; every other address is folded with & $7FF into the
// 2 KB internal RAM, so $0800 writes $0000.
void put(qn_core::game::Game& g, uint16_t addr, uint8_t v) {
  if (addr >= 0x6000 && addr < 0x8000)
    g.prg_ram[addr - 0x6000] = v;
  else
    g.ram.bytes[addr & 0x7FF] = v;
}

}  // namespace

void add_tables(SyntheticCart& cart) {
  uint8_t x_offsets[32];
  uint8_t y_offsets[32];
  for (int n = 0; n < 32; ++n) {
    // Byte-truncated offsets that the collision test adds to the object's X and Y for probe n; for
    // example, n = 31 gives 158 and 225.
    x_offsets[n] = static_cast<uint8_t>(n * 5 + 3);
    y_offsets[n] = static_cast<uint8_t>(n * 7 + 8);
  }
  cart.code(0xEAA0, qn_util::ByteView(x_offsets, 32));
  cart.code(0xEAC0, qn_util::ByteView(y_offsets, 32));
  // The low bytes land at $EAE0+p and the high bytes at $EAE4+p, the split the collision test
  // reads with ADC $EAE0,Y and LDA $EAE4,Y.
  for (int p = 0; p < 4; ++p) {
    cart.code(static_cast<uint16_t>(0xEAE0 + p), {static_cast<uint8_t>(TILE_PAGE_BASE[p])});
    cart.code(static_cast<uint16_t>(0xEAE4 + p), {static_cast<uint8_t>(TILE_PAGE_BASE[p] >> 8)});
  }
  // Up to the hazard routine at $E079.
  uint8_t contact[43];
  // Each byte holds one bit, 1 << (n % 8), so n = 9 gives $02; the probe loop ORs $E04E,Y into
  // HERO_FLAGS.
  for (int n = 0; n < 43; ++n) contact[n] = static_cast<uint8_t>(1u << (n % 8));
  cart.code(0xE04E, qn_util::ByteView(contact, 43));
  cart.code(0xD5F9, {0x0C, 0xF4});
  cart.code(0xD5FB, {0x20, 0x38, 0x50, 0x68, 0x80, 0x98, 0xB0, 0xC8});
}

void fill_tiles(qn_core::game::Game& g, uint32_t seed) {
  // The same seed always yields the same tile bytes, so a test's terrain can be reproduced.
  std::mt19937 rng(seed);
  for (uint16_t a = TILE_PAGE_BASE[0]; a < 0x6400; ++a) put(g, a, static_cast<uint8_t>(rng()));
}

uint16_t tile_addr(uint8_t page, uint8_t column, uint8_t row) {
  const uint16_t base = TILE_PAGE_BASE[page & 3];
  // The column is added to the base's low byte without carry, as the game forms it.
  const auto lo = static_cast<uint8_t>((base & 0xFF) + column);
  // With a base of $60F0 and column $20, the low byte wraps to $10, giving $6010 + row rather than
  // $6110 + row.
  return static_cast<uint16_t>(((base & 0xFF00) | lo) + row);
}

void put_enemy_table(qn_core::game::Game& g, uint16_t at, const std::vector<Entry>& entries) {
  // The count byte is 1 + 2n, the first index past the last entry; the spawn loop stops once its
  // index reaches it. For example, 3 entries give 7, with entries at offsets 1, 3 and 5.
  put(g, at, static_cast<uint8_t>(1 + 2 * entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const auto pos = static_cast<uint16_t>(at + 1 + 2 * i);
    // First byte: bit 7 spawned, bits 4-6 row, bits 0-3 column. Second byte: bits 6-7 page, bits
    // 0-5 type. Each field is masked so that an out-of-range value cannot spill into its
    // neighbour.
    put(g, pos, static_cast<uint8_t>((e.spawned ? 0x80 : 0) | ((e.row & 7) << 4) | (e.column & 0x0F)));
    put(g, static_cast<uint16_t>(pos + 1), static_cast<uint8_t>(((e.page & 3) << 6) | (e.type & 0x3F)));
  }
  put(g, 0x00D6, static_cast<uint8_t>(at));
  put(g, 0x00D7, static_cast<uint8_t>(at >> 8));
}

void put_type_tables(qn_core::game::Game& g) {
  // For each type, $6D21+t gets the HP that spawn_rest loads, and the two-byte entry at $6D45+2t
  // points at START_ROUTINE, so the spawn's JMP (JUMP_TARGET_LO) always lands on the stub there.
  for (uint8_t t = 0; t < TYPE_COUNT; ++t) {
    put(g, static_cast<uint16_t>(0x6D21 + t), static_cast<uint8_t>(t + 0x10));
    put(g, static_cast<uint16_t>(0x6D45 + 2 * t), static_cast<uint8_t>(START_ROUTINE));
    put(g, static_cast<uint16_t>(0x6D46 + 2 * t), static_cast<uint8_t>(START_ROUTINE >> 8));
  }
}

}  // namespace qn_testkit::sideview_area
