#pragma once
// Builds iNES images for MMC1 cartridges in the layout the game's code assumes: 128 KiB of PRG
// in 16 KiB banks by default, the last bank fixed at $C000-$FFFF, CHR in 8 KiB units.
//
//   auto game = SyntheticCart()
//                   .code(0xC000, {0xA9, 0x01,         // LDA #$01
//                                  0x4C, 0x02, 0xC0})  // JMP $C002
//                   .game();
//
// Unused PRG holds $FF, which this interpreter refuses as an illegal opcode, so code that runs
// off its end faults at once instead of wandering. By default the reset vector points at $C000
// (JMP $C000 until replaced) and the NMI and IRQ vectors at an RTI at $FFF0. The bytes
// $FFE0-$FFE2 are left for the calls of qn_testkit/probe.hpp, which write their JSR there.

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "qn_util/bytes.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_testkit {

class SyntheticCart {
 public:
  static constexpr uint16_t DEFAULT_RESET = 0xC000;
  static constexpr uint16_t DEFAULT_RTI = 0xFFF0;

  SyntheticCart();

  // Number of 16 KiB PRG banks (1-255); existing bytes of banks that remain are kept.
  SyntheticCart& prg_banks(unsigned count);
  // Number of 8 KiB CHR banks (0-255).
  SyntheticCart& chr_banks(unsigned count);
  SyntheticCart& vertical_mirroring(bool on = true);
  // A 512-byte trainer after the header (filled with $EA); the loader skips it.
  SyntheticCart& trainer(bool on = true);

  // Bytes at a CPU address: $C000-$FFFF lands in the fixed last bank, $8000-$BFFF in bank 0.
  SyntheticCart& code(uint16_t addr, qn_util::ByteView bytes);
  SyntheticCart& code(uint16_t addr, std::initializer_list<uint8_t> bytes);
  // Bytes at a CPU address $8000-$BFFF (or $C000-$FFFF) of a given PRG bank.
  SyntheticCart& code_in_bank(unsigned bank, uint16_t addr, qn_util::ByteView bytes);
  SyntheticCart& code_in_bank(unsigned bank, uint16_t addr, std::initializer_list<uint8_t> bytes);
  // Raw bytes at an offset of the PRG or CHR image.
  SyntheticCart& prg(size_t offset, qn_util::ByteView bytes);
  SyntheticCart& chr(size_t offset, qn_util::ByteView bytes);

  SyntheticCart& reset_vector(uint16_t target);
  SyntheticCart& nmi_vector(uint16_t target);
  SyntheticCart& irq_vector(uint16_t target);

  // PRG offset of a CPU address in a bank ($C000-$FFFF: the last bank whatever `bank` says).
  size_t prg_offset(unsigned bank, uint16_t addr) const;
  unsigned prg_bank_count() const { return static_cast<unsigned>(prg_.size() / 16384); }
  const qn_util::Bytes& prg_image() const { return prg_; }
  const qn_util::Bytes& chr_image() const { return chr_; }

  // The iNES file: header, optional trainer, PRG, CHR.
  qn_util::Bytes ines() const;
  // A Game built from the image by Game::from_ines: no ROM acceptance check, and, as from_ines
  // leaves it, the CPU at power-on (PC $0000, SP $FD, P $24, no cycles), not reset. That is on
  // purpose: a reset fires a trap at the reset vector and counts its cycles, so it belongs after
  // the test has registered its traps, as the program itself orders it (Game::reset, or a helper
  // that calls it such as scripted::start or game_program::start). Tests of single routines set
  // PC themselves (probe.hpp), and the CPU and trap tests count cycles from power-on. Stepping
  // frames without a reset would run from address $0000.
  std::unique_ptr<qn_core::game::Game> game() const;

 private:
  void put_word(uint16_t vector, uint16_t target);

  qn_util::Bytes prg_;
  qn_util::Bytes chr_;
  bool vertical_ = false;
  bool trainer_ = false;
};

}  // namespace qn_testkit
