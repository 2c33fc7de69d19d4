/*
 * Builds an iNES cartridge image in memory for tests: PRG and CHR byte vectors plus mirroring and
 * trainer flags, which ines() writes out as header, optional trainer, PRG and CHR, and game()
 * loads through Game::from_ines. CPU addresses $8000-$BFFF map into a chosen PRG bank and
 * $C000-$FFFF into the last bank, which prg_banks keeps at the end whenever the count changes. The
 * constructor must size PRG before writing any code, because every code and vector write lands
 * inside prg_. Setters return *this for chaining, and out-of-range input ends in qn_util::fatal
 * instead of an error value.
 */
#include "qn_testkit/synthetic_cart.hpp"

#include <string>

#include "qn_assets/ines.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_util/result.hpp"

namespace qn_testkit {

using qn_util::Bytes;
using qn_util::ByteView;

namespace {
// One PRG bank fills one 16 KiB CPU window, $8000-$BFFF or $C000-$FFFF.
constexpr size_t PRG_BANK = 16384;
// One CHR bank is 8 KiB, and the header's CHR count is chr_.size() divided by this.
constexpr size_t CHR_BANK = 8192;
}  // namespace

// Bank counts come first so that prg_ exists. The vectors at $FFFA-$FFFF are then written into the
// last bank, so they follow it if prg_banks is called again.
SyntheticCart::SyntheticCart() {
  prg_banks(8);
  chr_banks(1);
  code(DEFAULT_RESET, {0x4C, 0x00, 0xC0});  // JMP $C000
  code(DEFAULT_RTI, {0x40});                // RTI
  reset_vector(DEFAULT_RESET);
  nmi_vector(DEFAULT_RTI);
  irq_vector(DEFAULT_RTI);
}

// Example, 8 banks down to 2: fixed is the old last 16 KiB, keep = min(7, 1) banks = 16 KiB, so
// bank 0 survives and the old last bank becomes the new bank 1. Going from 2 banks up to 4 keeps
// bank 0, fills banks 1-2 with $FF and moves the fixed bank to bank 3.
SyntheticCart& SyntheticCart::prg_banks(unsigned count) {
  if (count < 1 || count > 255) qn_util::fatal("SyntheticCart: PRG bank count must be 1-255");
  // The fixed bank moves with the count: keep its contents at the new end.
  Bytes fixed;
  if (!prg_.empty()) fixed.assign(prg_.end() - PRG_BANK, prg_.end());
  // The old last bank is left out of keep, so it is never copied twice or kept as a switchable
  // bank.
  const size_t keep = prg_.empty() ? 0 : std::min<size_t>(prg_.size() - PRG_BANK, (count - 1) * PRG_BANK);
  Bytes next(count * PRG_BANK, 0xFF);
  std::copy(prg_.begin(), prg_.begin() + static_cast<std::ptrdiff_t>(keep), next.begin());
  if (!fixed.empty()) std::copy(fixed.begin(), fixed.end(), next.end() - PRG_BANK);
  prg_ = std::move(next);
  return *this;
}

// Count 0 is allowed and gives no CHR. resize keeps existing bytes and zero-fills any new banks.
SyntheticCart& SyntheticCart::chr_banks(unsigned count) {
  if (count > 255) qn_util::fatal("SyntheticCart: CHR bank count must be 0-255");
  chr_.resize(count * CHR_BANK, 0);
  return *this;
}

SyntheticCart& SyntheticCart::vertical_mirroring(bool on) {
  vertical_ = on;
  return *this;
}

SyntheticCart& SyntheticCart::trainer(bool on) {
  trainer_ = on;
  return *this;
}

// At $C000 and above the bank argument is ignored. With 8 banks, $FFFC maps to 131072 - 16384 +
// $3FFC = $1FFFC. Below $C000, bank 2 at $8010 maps to 2 * 16384 + $10.
size_t SyntheticCart::prg_offset(unsigned bank, uint16_t addr) const {
  if (addr < 0x8000) qn_util::fatal("SyntheticCart: CPU address below $8000 is not PRG");
  if (addr >= 0xC000) return prg_.size() - PRG_BANK + (addr - 0xC000u);
  if (bank >= prg_bank_count()) qn_util::fatal("SyntheticCart: PRG bank " + std::to_string(bank) + " does not exist");
  return bank * PRG_BANK + (addr - 0x8000u);
}

SyntheticCart& SyntheticCart::code_in_bank(unsigned bank, uint16_t addr, ByteView bytes) {
  // A write may not cross from one window into the other or run past $FFFF. Example: 3 bytes at
  // $BFFE end at $C001 > $C000, which is fatal. The sum is done in size_t, so it cannot wrap at 16
  // bits.
  const size_t window_end = addr >= 0xC000 ? 0x10000 : 0xC000;
  if (addr + bytes.size() > window_end) qn_util::fatal("SyntheticCart: code runs past the end of its 16 KiB window");
  return prg(prg_offset(bank, addr), bytes);
}

SyntheticCart& SyntheticCart::code_in_bank(unsigned bank, uint16_t addr, std::initializer_list<uint8_t> bytes) {
  return code_in_bank(bank, addr, ByteView(bytes.begin(), bytes.size()));
}

// Code below $C000 written through code() always goes to bank 0.
SyntheticCart& SyntheticCart::code(uint16_t addr, ByteView bytes) { return code_in_bank(0, addr, bytes); }

SyntheticCart& SyntheticCart::code(uint16_t addr, std::initializer_list<uint8_t> bytes) {
  return code_in_bank(0, addr, ByteView(bytes.begin(), bytes.size()));
}

// Offsets are raw positions in the PRG image, so any bank can be reached without the window check.
SyntheticCart& SyntheticCart::prg(size_t offset, ByteView bytes) {
  if (offset + bytes.size() > prg_.size()) qn_util::fatal("SyntheticCart: PRG bytes past the image");
  std::copy(bytes.begin(), bytes.end(), prg_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

SyntheticCart& SyntheticCart::chr(size_t offset, ByteView bytes) {
  if (offset + bytes.size() > chr_.size()) qn_util::fatal("SyntheticCart: CHR bytes past the image");
  std::copy(bytes.begin(), bytes.end(), chr_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

// Low byte first, the 6502 vector order: a target of $C012 is stored as 12 C0.
void SyntheticCart::put_word(uint16_t vector, uint16_t target) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)};
  code(vector, ByteView(bytes, 2));
}

SyntheticCart& SyntheticCart::reset_vector(uint16_t target) {
  put_word(0xFFFC, target);
  return *this;
}

SyntheticCart& SyntheticCart::nmi_vector(uint16_t target) {
  put_word(0xFFFA, target);
  return *this;
}

SyntheticCart& SyntheticCart::irq_vector(uint16_t target) {
  put_word(0xFFFE, target);
  return *this;
}

// The header's PRG and CHR counts are cast to uint8_t, which is why both setters cap counts at
// 255. A trainer is filled with $EA, the 6502 NOP opcode.
Bytes SyntheticCart::ines() const {
  const qn_assets::rom::InesHeader header = qn_assets::rom::ines_header(
      {static_cast<uint8_t>(prg_bank_count()), static_cast<uint8_t>(chr_.size() / CHR_BANK), vertical_, trainer_});
  Bytes out(header.begin(), header.end());
  if (trainer_) out.insert(out.end(), qn_assets::rom::INES_TRAINER_SIZE, 0xEA);
  out.insert(out.end(), prg_.begin(), prg_.end());
  out.insert(out.end(), chr_.begin(), chr_.end());
  return out;
}

// A load failure ends the test through fatal with the loader's message, so callers always get a
// game.
std::unique_ptr<qn_core::game::Game> SyntheticCart::game() const {
  auto loaded = qn_core::game::Game::from_ines(ines());
  if (!loaded.ok()) qn_util::fatal("SyntheticCart: " + loaded.error().message());
  return std::move(loaded).value();
}

}  // namespace qn_testkit
