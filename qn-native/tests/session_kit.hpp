#pragma once
// Bodies the session tests build from: a synthetic cartridge whose program keeps RAM and the
// picture changing every frame, so two runs that differ anywhere soon look different.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "qn_native/base/diag.hpp"
#include "qn_testkit/synthetic_cart.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_native::testing {

// The program lives in bank 0 at $8000, away from every trapped fixed-bank address.
inline qn_testkit::SyntheticCart busy_cart(unsigned prg_banks) {
  qn_testkit::SyntheticCart cart;
  cart.prg_banks(prg_banks).chr_banks(16);
  cart.code_in_bank(0, 0x8000, {0x78, 0xD8, 0xA2, 0xFF, 0x9A,                    // SEI CLD LDX #$FF TXS
                                0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,  // PPUADDR $3F00
                                0xA9, 0x0F, 0x8D, 0x07, 0x20, 0xA9, 0x16, 0x8D, 0x07, 0x20,  // palette
                                0xA9, 0x27, 0x8D, 0x07, 0x20, 0xA9, 0x30, 0x8D, 0x07, 0x20,
                                0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20,  // NMI on, rendering on
                                0xE6, 0x01, 0x4C, 0x2D, 0x80});                            // loop: INC $01; JMP loop
  cart.code_in_bank(0, 0x8080, {0xE6, 0x00, 0xA5, 0x00, 0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20,  // INC $00; scroll
                                0x40});                                                    // RTI
  cart.reset_vector(0x8000).nmi_vector(0x8080);
  qn_util::Bytes chr(16 * 8192);
  for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  cart.chr(0, chr);
  return cart;
}

// The body (PRG then CHR) of a busy cartridge: 262,144 bytes for 8 banks, 393,216 for 16.
inline qn_util::Bytes busy_body(unsigned prg_banks = 8) {
  const qn_util::Bytes ines = busy_cart(prg_banks).ines();
  return qn_util::Bytes(ines.begin() + 16, ines.end());
}

using qn_util_testkit::TempDir;

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process's log is opened once per process, by the first run or test that asks; each
// rig reads what was written after it was made, so tests that read the log run alone or
// together alike. Opened here, it lives in a directory that outlasts every test; opened by
// an earlier test whose directory is gone, it is still open, and read through that.
struct LogRig {
  static std::filesystem::path path() {
    static const TempDir dir("startup_log");
    const std::filesystem::path p = diag::init(dir.path).value_or(std::filesystem::path());
    if (std::filesystem::exists(p)) return p;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(fd.path(), ec).string() == p.string() + " (deleted)") return fd.path();
    }
    return p;
  }
  size_t start = read_text(path()).size();
  std::string text() const {
    const std::string all = read_text(path());
    return all.substr(std::min(start, all.size()));
  }
};

}  // namespace qn_native::testing
