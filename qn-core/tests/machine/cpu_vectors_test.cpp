// Runs the shared single-instruction vectors on the flat bus: final registers, every listed
// RAM byte, and the number of bus cycles as the instruction's cost. The per-cycle access list
// is not compared: this interpreter makes no dummy accesses by design.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "qn_testkit/flat_bus.hpp"
#include "qn_util_testkit/shared_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using qn_core::cpu::step_instruction;
using qn_testkit::FlatBus;

// Registers come first; then each [address, value] pair in "ram" is stored. Only the listed bytes
// are written, so the caller must clear memory and CPU state before each case.
void load_state(FlatBus& bus, const nlohmann::json& s) {
  bus.cpu.pc = s["pc"].get<uint16_t>();
  bus.cpu.sp = s["s"].get<uint8_t>();
  bus.cpu.a = s["a"].get<uint8_t>();
  bus.cpu.x = s["x"].get<uint8_t>();
  bus.cpu.y = s["y"].get<uint8_t>();
  bus.cpu.p = s["p"].get<uint8_t>();
  for (const auto& cell : s["ram"]) bus.mem[cell[0].get<uint16_t>()] = cell[1].get<uint8_t>();
}

// Empty when the bus matches the final state, else what differs.
std::string compare_state(const FlatBus& bus, const nlohmann::json& s) {
  // Collects " name=got want expected" for each mismatch; for example, A holding 5 where 7 is
  // wanted adds " a=5 want 7". Only the registers and the listed RAM cells are checked.
  std::string out;
  auto reg = [&](const char* name, unsigned got, unsigned want) {
    if (got != want) out += std::string(" ") + name + "=" + std::to_string(got) + " want " + std::to_string(want);
  };
  reg("pc", bus.cpu.pc, s["pc"].get<unsigned>());
  reg("s", bus.cpu.sp, s["s"].get<unsigned>());
  reg("a", bus.cpu.a, s["a"].get<unsigned>());
  reg("x", bus.cpu.x, s["x"].get<unsigned>());
  reg("y", bus.cpu.y, s["y"].get<unsigned>());
  reg("p", bus.cpu.p, s["p"].get<unsigned>());
  for (const auto& cell : s["ram"]) {
    const auto addr = cell[0].get<uint16_t>();
    reg(("ram[" + std::to_string(addr) + "]").c_str(), bus.mem[addr], cell[1].get<unsigned>());
  }
  return out;
}

TEST(CpuVectors, EveryCaseMatchesFinalStateAndCycles) {
  const auto vectors = qn_util_testkit::shared_fixture("cpu-vectors/nes6502");
  // A non-empty absent string means the vectors are not available. A required fixture fails the
  // test; otherwise the test is skipped.
  if (!vectors.absent.empty()) {
    if (vectors.required) FAIL() << vectors.absent;
    GTEST_SKIP() << vectors.absent;
  }
  std::error_code ec;
  // The error_code overload turns a listing failure into the assertion below instead of an
  // exception.
  fs::directory_iterator it(vectors.path, ec);
  ASSERT_FALSE(ec) << "the CPU vectors cannot be listed: " << vectors.path << ": " << ec.message();
  auto bus = std::make_unique<FlatBus>();
  size_t cases = 0, files = 0;
  std::set<int> opcodes;
  for (const auto& entry : it) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    const std::string stem = entry.path().stem().string();
    // The file stem is parsed as hex, so "a9" gives 0xA9; a stem that does not parse leaves -1.
    int opcode = -1;
    std::from_chars(stem.data(), stem.data() + stem.size(), opcode, 16);
    opcodes.insert(opcode);
    std::ifstream in(entry.path());
    // With exceptions off, bad JSON comes back as a discarded value, which the next line checks.
    const auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(doc.is_discarded()) << entry.path() << " is not valid JSON";
    for (const auto& c : doc) {
      // Memory and CPU are reset for every case, so no byte or cycle count carries over from the
      // previous case.
      bus->mem.fill(0);
      bus->cpu = {};
      load_state(*bus, c["initial"]);
      ASSERT_TRUE(step_instruction(*bus).ok()) << c["name"];
      const std::string diff = compare_state(*bus, c["final"]);
      EXPECT_EQ(diff, "") << entry.path().filename() << " case " << c["name"];
      // Each entry in "cycles" is one bus cycle, so the list length is the expected cost.
      EXPECT_EQ(bus->cpu.cycles, c["cycles"].size()) << entry.path().filename() << " case " << c["name"];
      ++cases;
    }
  }
  // 82 files, with more than 30 cases per file on average.
  EXPECT_EQ(files, 82u);
  EXPECT_GT(cases, 82u * 30);
  // Every opcode named by a vector file must be an official one.
  for (int op : opcodes) EXPECT_TRUE(qn_core::cpu::is_official_opcode(static_cast<uint8_t>(op))) << op;
}

}  // namespace
