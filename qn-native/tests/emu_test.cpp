// The session builders, the trap-set and session identities, randomized sessions and
// apply_features.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/families.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/overworld.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/request.hpp"
#include "qn_rando_testkit/shortfalls.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/crc32.hpp"
#include "qn_util/fnv1a.hpp"
#include "qn_util_testkit/program.hpp"
#include "session_kit.hpp"

namespace {

using namespace qn_native::app;
using qn_core::game::Game;
using qn_native::testing::busy_body;
using qn_native::testing::TempDir;
using qn_util::Bytes;

// Builds a session through emu_from_trusted_body_with at 44100 Hz. The vanilla body is passed as a
// byte view only when one is given. Diagnostics go to the caller's stream, or else to a local sink
// that is dropped. A refused build is recorded as a non-fatal test failure that carries the error
// text.
Emu build(const Bytes& body, const EmuFeatures& f = {}, std::optional<Bytes> vanilla = {},
          std::optional<std::string> hash = {}, std::ostream* diag = nullptr) {
  // Default diagnostic target, so tests that never read diagnostics need not supply a stream.
  std::ostringstream sink;
  auto emu = emu_from_trusted_body_with(body, vanilla ? std::optional<qn_util::ByteView>(*vanilla) : std::nullopt,
                                        std::move(hash), 44100, f, diag ? *diag : sink);
  if (!emu) ADD_FAILURE() << emu.error().text;
  return std::move(*emu);
}

// Both accepted body sizes are built from the synthetic busy body and stepped for five frames with
// input 0. The checks cover the ROM CRC, the identities and a fault-free run.
TEST(EmuBuild, VanillaAndExpandedBodiesStepFrames) {
  for (unsigned banks : {8u, 16u}) {
    const Bytes body = busy_body(banks);
    ASSERT_EQ(body.size(), banks == 8 ? VANILLA_BODY_SIZE : EXPANDED_BODY_SIZE);
    Emu emu = build(body);
    EXPECT_EQ(emu.rom.crc32, qn_util::crc32(body));
    // An empty trap set hashes to the bare FNV-1a offset (see the Identity test below), so
    // differing from it shows trap entries were hashed.
    EXPECT_NE(emu.trapset_id, qn_util::kFnv1aOffset);
    EXPECT_EQ(emu.session_id, emu.trapset_id);  // no feature enters the identity
    // Each step advances the frame counter by one, so five steps must leave it at 5.
    for (int f = 0; f < 5; ++f) emu.game->step(0);
    EXPECT_EQ(emu.game->frame, 5u);
    EXPECT_EQ(emu.game->faults, 0u);
    EXPECT_GT(emu.game->ram.bytes[0], 0);  // the NMI handler ran
    // Only the PRG part becomes prg_rom. That is 8 × 16384 = 131072 bytes of the 262144-byte
    // vanilla body, and 16 × 16384 = 262144 bytes of the 393216-byte expanded body.
    EXPECT_EQ(emu.game->prg_rom.size(), banks * 16384u);
  }
}

TEST(EmuBuild, RefusesBodiesOfOtherSizes) {
  std::ostringstream diag;
  // 300000 lies between the two accepted sizes, and the refusal message names both of them.
  auto emu = emu_from_trusted_body_with(Bytes(300000, 0), std::nullopt, std::nullopt, 44100, {}, diag);
  ASSERT_FALSE(emu);
  EXPECT_EQ(emu.error().text, "ROM body is 300000 bytes, want 262144 (vanilla) or 393216 (expanded)");
}

// A whole iNES file made from the synthetic cart reaches the ROM check, which refuses it with a
// "ROM gate: " error. A path that does not exist fails earlier, at the read, with the system's
// message.
TEST(EmuBuild, RomFilesGoThroughTheCheck) {
  TempDir dir("emu_rom_file");
  const auto path = dir.path / "synthetic.nes";
  const Bytes ines = qn_native::testing::busy_cart(8).ines();
  // Binary mode writes the header and body bytes unchanged. The temporary stream closes and
  // flushes before the file is read back.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(ines.data()), static_cast<long>(ines.size()));
  auto emu = emu_from_rom_file_with(path, 44100, {});
  ASSERT_FALSE(emu);
  EXPECT_TRUE(emu.error().text.starts_with("ROM gate: ")) << emu.error().text;

  auto missing = emu_from_rom_file_with(dir.path / "missing.nes", 44100, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "read " + shown(dir.path / "missing.nes") + ": No such file or directory");
}

// With no ROM a session still builds, and every identity and ROM field stays zero or empty, even
// with recording switched on.
TEST(EmuBuild, WithoutRomHasEmptyIdentity) {
  EmuFeatures f;
  f.record = true;
  Emu emu = new_emu_with(48000, f);
  EXPECT_EQ(emu.session_id, 0u);
  EXPECT_EQ(emu.trapset_id, 0u);
  EXPECT_EQ(emu.rom.crc32, 0u);
  EXPECT_FALSE(emu.rom.hash_code || emu.rom.bodies || emu.rom.patched || emu.rom.no_traps);
  EXPECT_TRUE(emu.rom.untrapped.empty());
  EXPECT_EQ(emu.apu.sample_rate(), 48000u);
  // A requested rate of 22050 is not kept: the APU reports 44100, so not every requested rate is
  // used as given.
  EXPECT_EQ(new_emu_with(22050, f).apu.sample_rate(), 44100u);
  // One frame is stepped with no ROM loaded; the test only needs the call to return.
  emu.game->step(0);
}

// The DMC sample source reads the PRG part of the body. Offset 7 × 16384 + 0x3F00 = 0x1FF00 is
// seen at $FF00 through the fixed last bank. Offset 0x1234 in bank 0 is seen at $9234, which
// places bank 0 at $8000.
TEST(EmuBuild, DmcReadsThePrgPartOfTheBody) {
  Bytes body = busy_body(8);
  const size_t last_bank = 7 * 16384;
  body[last_bank + 0x3F00] = 0x5A;  // $FF00 of the fixed bank
  body[0x1234] = 0xA5;              // $9234 of bank 0
  Emu emu = build(body);
  auto& source = *emu.apu.dmc().source;
  EXPECT_EQ(source.read_byte(0xFF00), 0x5A);
  EXPECT_EQ(source.read_byte(0x9234), 0xA5);
}

// Each family on its own, overlaid in the registration order, is what the session holds.
TEST(EmuBuild, LaterFamiliesReplaceEarlierOnes) {
  using Register = void (*)(Game&);
  // Same order as register_all. Changing the order changes which family keeps a shared address.
  const Register families[] = {qn_core::routines::fixed_bank::register_traps,       qn_core::routines::sideview::register_traps,
                               qn_core::routines::overworld::register_traps, qn_core::routines::player::register_traps,
                               qn_core::routines::enemy::register_traps,       qn_core::routines::title::register_traps,
                               qn_core::routines::boot::register_traps};
  std::map<uint16_t, qn_core::traps::TrapInfo> expected;
  // Each family registers into a fresh Game, and its entries are overlaid into one map in list
  // order. An address claimed by two families therefore keeps the later family's entry.
  for (Register reg : families) {
    Game alone;
    reg(alone);
    for (const auto& [addr, info] : alone.traps.entries()) expected[addr] = info;
  }
  Game all;
  qn_core::routines::families::register_all(all);
  // Equal sizes, with every expected entry present and equal, mean register_all holds exactly the
  // overlay and nothing more.
  ASSERT_EQ(all.traps.size(), expected.size());
  for (const auto& [addr, info] : expected) {
    const qn_core::traps::TrapInfo* got = all.traps.get(addr);
    ASSERT_NE(got, nullptr) << addr;
    EXPECT_EQ(*got, info) << addr;
  }
}

// The seven families: 98 entries, the five addresses registered twice held by the later family,
// and the identity hashed from them equal to what trapset_oracle.py works out on its own from
// the families' tables.
TEST(EmuBuild, SevenFamiliesAndTheirIdentity) {
  Game g;
  qn_core::routines::families::register_all(g);
  EXPECT_EQ(g.traps.size(), 98u);
  namespace ow = qn_core::routines::overworld;
  namespace en = qn_core::routines::enemy;
  // Each address is paired with the handler of the family that registers it last: overworld or
  // enemy.
  const std::pair<uint16_t, qn_core::traps::Handler> winners[] = {
      {0xCCB3, ow::ow_go_outside}, {0xE16F, ow::ow_scroll_gate}, {0xD6C1, en::en_tovan_collision}, {0xD8C2, en::en_elevator}, {0xD991, en::en_locked_door}};
  for (const auto& [addr, handler] : winners) {
    ASSERT_NE(g.traps.get(addr), nullptr) << addr;
    EXPECT_EQ(g.traps.get(addr)->handler, handler) << addr;
  }
  // The oracle script prints the entry count and the identity, and its output is compared as a
  // whole string.
  const auto oracle = qn_util_testkit::run_program({"python3", std::string(QN_TEST_SOURCE_DIR) + "/trapset_oracle.py"});
  EXPECT_EQ(oracle.status, 0);
  char hex[32] = {};
  // Builds "98 " plus 16 lowercase hex digits and a newline, 20 characters plus the terminator,
  // which fits the 32-byte buffer.
  std::snprintf(hex, sizeof hex, "98 %016llx\n", static_cast<unsigned long long>(trapset_id(g)));
  EXPECT_EQ(oracle.out, std::string(hex));
}

// Widescreen play adds its two entries over all the families, and goes again with them.
TEST(EmuBuild, WideGameplayAddsItsTwoEntries) {
  // Baseline: every family with no features, used to check that widescreen play changes only its
  // own two addresses.
  Game plain;
  qn_core::routines::families::register_all(plain);
  EmuFeatures f;
  f.wide_gameplay = true;
  f.wide_tiles = 11;
  Emu emu = build(busy_body(), f);
  const Game& wide = *emu.game;
  EXPECT_TRUE(wide.wide->wide_on);
  // 11 margin tiles of 8 pixels give 88 pixels.
  EXPECT_EQ(wide.wide->margin_px, 88);
  ASSERT_EQ(wide.traps.size(), plain.traps.size() + 2);
  for (const auto& [addr, info] : wide.traps.entries()) {
    // The two widescreen addresses are skipped; every other entry must match the plain
    // registration exactly.
    if (addr == 0x8284 || addr == 0x841B) continue;
    ASSERT_NE(plain.traps.get(addr), nullptr) << addr;
    EXPECT_EQ(*plain.traps.get(addr), info) << addr;
  }
  EXPECT_EQ(wide.traps.get(0x8284)->name, "wide_overworld1");
  EXPECT_EQ(wide.traps.get(0x841B)->name, "wide_L841B");

  // Switching widescreen off on the same session must drop both entries and the wide state, not
  // just hide them.
  f.wide_gameplay = false;
  apply_features(emu, f);
  EXPECT_FALSE(emu.game->wide->wide_on);
  EXPECT_EQ(emu.game->traps.size(), plain.traps.size());
}

// The observer comes and goes with the view features, outside every identity.
TEST(ApplyFeatures, MarginSpritesFollowTheViewFeatures) {
  EmuFeatures f;
  f.margin_sprites = true;
  Emu emu = build(busy_body(), f);
  EXPECT_TRUE(emu.game->margin_sprites->enabled);
  ASSERT_NE(emu.game->traps.get(0xEF11), nullptr);
  EXPECT_EQ(emu.game->traps.get(0xEF11)->name, WIDE_DISPLAY_OBSERVER);
  const uint64_t id = emu.session_id;
  f.margin_sprites = false;
  apply_features(emu, f);
  EXPECT_FALSE(emu.game->margin_sprites->enabled);
  // Switching margin sprites off removes the observer entry at 0xEF11 instead of leaving it
  // disabled in the table.
  EXPECT_EQ(emu.game->traps.get(0xEF11), nullptr);
  EXPECT_EQ(emu.session_id, id);
}

// Insertion order does not affect trapset_id, and an entry named WIDE_DISPLAY_OBSERVER is left out
// of the hash.
TEST(Identity, TrapSetIgnoresOrderAndTheDisplayObserver) {
  auto noop = [](Game&) {};
  const qn_core::traps::TrapInfo a{"alpha", noop, 5, 0xC100, 7}, b{"beta", noop, 9, 0xC200, 7},
      observer{WIDE_DISPLAY_OBSERVER, noop, 0, 0xC300, 7};
  Game empty, ab, ba;
  // With no entries nothing is fed to FNV-1a, so the result is the offset basis itself.
  EXPECT_EQ(trapset_id(empty), qn_util::kFnv1aOffset);
  ab.traps.insert(a);
  ab.traps.insert(b);
  ba.traps.insert(b);
  ba.traps.insert(a);
  EXPECT_EQ(trapset_id(ab), trapset_id(ba));
  const uint64_t before = trapset_id(ab);
  ab.traps.insert(observer);
  EXPECT_EQ(trapset_id(ab), before);

  // One entry by hand: address low, high, the name, a zero byte.
  Game one;
  one.traps.insert(a);
  // 0xC100 is fed as 0x00 then 0xC1. The other TrapInfo values (the handler, 5 and 7) do not
  // appear in the hashed bytes.
  const Bytes bytes = {0x00, 0xC1, 'a', 'l', 'p', 'h', 'a', 0x00};
  EXPECT_EQ(trapset_id(one), qn_util::fnv1a64(bytes));
}

// The identity mix against a reference written in Python from the format's description.
TEST(Identity, SessionMixMatchesPythonReference) {
  // The reference needs python3, so the test is skipped where it cannot run.
  if (!qn_util_testkit::have_program("python3")) GTEST_SKIP() << "python3 not found";
  const uint64_t base = 0x0123456789ABCDEFull;
  const Bytes enh = {0x01, 'T', 0x03, 0xFF};
  const std::vector<uint16_t> untrap = {0xC123, 0xD456, 0xFF9D};
  struct Case {
    IdentityParts parts;
    const char* python;  // the same parts as Python arguments
  };
  // The first case turns nothing on, so the mix must return the base unchanged. The next four each
  // turn on one part, and the last turns on all five.
  const Case cases[] = {
      {{}, "False, 0, b'', [], False"},
      {{true, 11, {}, {}, false}, "True, 11, b'', [], False"},
      {{false, 0, enh, {}, false}, "False, 0, bytes([1, 84, 3, 255]), [], False"},
      {{false, 0, {}, untrap, false}, "False, 0, b'', [0xC123, 0xD456, 0xFF9D], False"},
      {{false, 0, {}, {}, true}, "False, 0, b'', [], True"},
      {{true, 19, enh, untrap, true}, "True, 19, bytes([1, 84, 3, 255]), [0xC123, 0xD456, 0xFF9D], True"},
  };
  TempDir dir("identity_py");
  const auto script = dir.path / "mix.py";
  std::ofstream py(script);
  // Each part is mixed only when present, after its ASCII tag. wide adds the tile count as one
  // byte. untrap adds each address low byte first, so 0xC123 feeds 0x23 then 0xC1.
  py << "P = 0x100000001b3\n"
        "def fnv(h, data):\n"
        "    for b in data:\n"
        "        h = ((h ^ b) * P) & 0xFFFFFFFFFFFFFFFF\n"
        "    return h\n"
        "def mix(h, wide, tiles, enh, untrap, no_traps):\n"
        "    if wide: h = fnv(fnv(h, b'wide_gameplay'), bytes([tiles]))\n"
        "    if enh: h = fnv(fnv(h, b'enh'), enh)\n"
        "    if untrap:\n"
        "        h = fnv(h, b'untrap')\n"
        "        for a in untrap: h = fnv(h, bytes([a & 0xFF, a >> 8]))\n"
        "    if no_traps: h = fnv(h, b'no_traps')\n"
        "    return h\n";
  // One decimal line per case, read back below in the same order as cases.
  for (const Case& c : cases) py << "print(mix(0x0123456789ABCDEF, " << c.python << "))\n";
  py.close();
  const auto mixed = qn_util_testkit::run_program({"python3", script.string()});
  ASSERT_EQ(mixed.status, 0) << mixed.out;
  std::istringstream out(mixed.out);
  for (const Case& c : cases) {
    unsigned long long want = 0;
    // Fails if the script printed fewer numbers than there are cases.
    ASSERT_TRUE(out >> want);
    EXPECT_EQ(session_id_from(base, c.parts), want) << c.python;
  }
}

TEST(Identity, NoTrapsChangesTheSessionOnly) {
  const Bytes body = busy_body();
  EmuFeatures off, on;
  on.no_traps = true;
  Emu a = build(body, off), b = build(body, on);
  // The registered traps are the same, so trapset_id matches; only the session identity mixes the
  // no_traps tag.
  EXPECT_EQ(a.trapset_id, b.trapset_id);
  EXPECT_NE(a.session_id, b.session_id);
  EXPECT_EQ(b.session_id, session_id_from(b.trapset_id, IdentityParts{false, 0, {}, {}, true}));
  EXPECT_TRUE(b.rom.no_traps);
  // The same address is trapped in the plain session and not with no_traps. The flag stops
  // trapping while the registered set, and so trapset_id, stays as it is.
  EXPECT_FALSE(b.game->is_trapped(0xFF9D));
  EXPECT_TRUE(a.game->is_trapped(0xFF9D));
}

// Features with only item shuffle requested, used by the randomized-body tests.
EmuFeatures with_item_shuffle() {
  EmuFeatures f;
  f.enhancements.rando.item_shuffle = true;
  return f;
}

// The randomizer's log reaches the run's log whole; the lines that say a step did less than
// asked also reach the player's stream, each once and in order.
TEST(Randomized, TheRandomizersLogReachesTheLogAndItsShortfallsThePlayer) {
  static const TempDir dir("rando_log");  // kept until the process ends: the log stays open
  // init opens the run's log in the directory and gives its path. An empty result means no log was
  // opened.
  const std::optional<std::filesystem::path> log = qn_native::diag::init(dir.path);
  ASSERT_TRUE(log);
  qn_rando::Output out;
  out.log = {"palaces: palace 5: Sequential kept getting stuck; built as Reconstructed", "items: permuted 3 small items",
             "qol: updated HUD is not implemented yet; option ignored", "items: permuted 3 small items"};
  // shortfalls indexes into log: entries 0 and 2 are the palace and qol lines. Only those reach
  // the player, so the repeated items line is logged but not shown.
  out.shortfalls = {0, 2};
  std::ostringstream user;
  report_rando_log(out, user);
  EXPECT_EQ(user.str(),
            "randomizer: palaces: palace 5: Sequential kept getting stuck; built as Reconstructed\n"
            "randomizer: qol: updated HUD is not implemented yet; option ignored\n");
  std::ifstream in(*log);
  if (!in) GTEST_SKIP() << "another test of this process opened the log in a directory it removed";
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each search starts where the previous match began, so the lines must appear in the log in this
  // order.
  size_t at = 0;
  for (const std::string& line : out.log) {
    at = text.find("s] randomizer: " + line + "\n", at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << text;
  }
}

// End to end, for every kind of shortfall, each asked alone: the randomizer run on an input
// that makes a step do less than asked, then the shell's report of its log. Each shortfall
// line reaches the player's stream and the log; no other line reaches the player, a shortfall
// of options that were not asked included.
TEST(Randomized, EveryKindOfShortfallReachesThePlayerAndTheLog) {
  static const TempDir dir("rando_shortfalls");  // kept until the process ends: the log stays open
  const std::optional<std::filesystem::path> log = qn_native::diag::init(dir.path);
  ASSERT_TRUE(log);
  const qn_rando_testkit::SyntheticVanilla vanilla;
  // Each case pairs randomizer input with the one kind of shortfall that input is built to cause.
  const std::vector<qn_rando_testkit::ShortfallCase> cases = qn_rando_testkit::shortfall_cases(vanilla);
  const std::string prefix = "randomizer: ";
  std::vector<std::string> logged;
  for (const qn_rando_testkit::ShortfallCase& c : cases) {
    SCOPED_TRACE(c.what);
    qn_rando::request::RandoSpec spec;
    spec.seed = c.seed;
    spec.flags = c.flags;
    spec.sprite_ips = c.sprite_ips;
    std::ostringstream request_diag;
    // The randomizer runs directly on the case body. Its request diagnostics go to a separate
    // stream, apart from what the player sees.
    const auto out = spec.run_unverified(c.body, request_diag);
    ASSERT_TRUE(out) << out.error();
    std::ostringstream user;
    report_rando_log(*out, user);

    std::vector<std::string> shown;
    std::istringstream lines(user.str());
    // Every line the player sees must carry the prefix and be a shortfall that this case asked
    // for.
    for (std::string line; std::getline(lines, line);) {
      ASSERT_TRUE(line.starts_with(prefix)) << line;
      shown.push_back(line.substr(prefix.size()));
      EXPECT_TRUE(c.asks(shown.back())) << "shown, but no shortfall of this case: " << line;
    }
    size_t told = 0;
    // Every log line that matches the case's shortfall must also have been shown. told counts
    // these matches and must be above zero, so each case really produced its shortfall.
    for (const std::string& line : out->log) {
      if (!c.matches(line)) continue;
      ++told;
      EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << "not shown: " << line;
    }
    EXPECT_GT(told, 0u) << ::testing::PrintToString(out->log);
    // Kept for the final check that every case's log lines reached the log file in order.
    logged.insert(logged.end(), out->log.begin(), out->log.end());
  }
  // A sprite patch that lands whole is logged and not shown.
  qn_rando::request::RandoSpec whole;
  whole.seed = "short";
  whole.sprite_ips = qn_rando_testkit::whole_sprite_patch();
  std::ostringstream request_diag, user;
  const auto out = whole.run_unverified(vanilla.body(), request_diag);
  ASSERT_TRUE(out) << out.error();
  // A sprite patch that applies whole gives exactly one log line, and it is not a shortfall.
  ASSERT_EQ(out->log.size(), 1u);
  report_rando_log(*out, user);
  EXPECT_EQ(user.str(), "");
  logged.push_back(out->log[0]);

  std::ifstream in(*log);
  if (!in) GTEST_SKIP() << "another test of this process opened the log in a directory it removed";
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t at = 0;
  for (const std::string& line : logged) {
    at = text.find("s] " + prefix + line + "\n", at);
    ASSERT_NE(at, std::string::npos) << "not in the log: " << line;
  }
}

// The body equals the given vanilla body, so the ROM is not marked patched. Item shuffle stays on,
// the hash code is kept, nothing is untrapped and no diagnostic is written.
TEST(Randomized, IdenticalBodyKeepsItemShuffle) {
  const Bytes body = busy_body();
  std::ostringstream diag;
  Emu emu = build(body, with_item_shuffle(), body, "ABCDEF", &diag);
  EXPECT_FALSE(emu.rom.patched);
  EXPECT_TRUE(emu.game->enh->rando.item_shuffle);
  EXPECT_EQ(emu.rom.hash_code, "ABCDEF");
  ASSERT_TRUE(emu.rom.bodies);
  EXPECT_EQ(emu.rom.bodies->vanilla, body);
  EXPECT_TRUE(emu.rom.untrapped.empty());
  EXPECT_EQ(diag.str(), "");
}

TEST(Randomized, ChangedBodyForcesItemShuffleOff) {
  const Bytes vanilla = busy_body();
  Bytes randomized = vanilla;
  randomized[0x4000] ^= 0xFF;  // bank 1: no trapped routine lives there
  std::ostringstream diag;
  Emu emu = build(randomized, with_item_shuffle(), vanilla, "QWERTY", &diag);
  // The body differs from vanilla in one byte, which is enough to mark the ROM patched and switch
  // the shuffle off with a diagnostic.
  EXPECT_TRUE(emu.rom.patched);
  EXPECT_FALSE(emu.game->enh->rando.item_shuffle);
  EXPECT_EQ(emu.rom.crc32, qn_util::crc32(randomized));
  EXPECT_EQ(diag.str(),
            "enhancements: item shuffle (Randomizer group) skipped: the ROM randomizer already placed the items, and "
            "this shuffle assumes the original locations\n");
  // Only the listed addresses are checked, so the loop also passes when the list is empty.
  for (uint16_t addr : emu.rom.untrapped) EXPECT_TRUE(emu.game->traps.is_untrapped(addr));

  // The request still asks for the shuffle: that alone re-applies nothing.
  const uint64_t id = emu.session_id;
  std::ostringstream again;
  // Applying the same request again writes no second skip message and leaves the shuffle off and
  // the identity unchanged.
  apply_features(emu, with_item_shuffle(), again);
  EXPECT_EQ(again.str(), "");
  EXPECT_EQ(emu.session_id, id);
  EXPECT_FALSE(emu.game->enh->rando.item_shuffle);
}

TEST(ApplyFeatures, WideGameplayEntersTheIdentityCoopDoesNot) {
  // Coop and recording leave the session identity as built. Widescreen play with 11 tiles must
  // equal session_id_from with exactly those parts.
  Emu emu = build(busy_body());
  const uint64_t plain = emu.session_id;
  EmuFeatures f;
  f.coop = true;
  f.record = true;
  apply_features(emu, f);
  EXPECT_EQ(emu.session_id, plain);

  f.wide_gameplay = true;
  f.wide_tiles = 11;
  apply_features(emu, f);
  EXPECT_EQ(emu.session_id, session_id_from(emu.trapset_id, IdentityParts{true, 11, {}, {}, false}));
}

TEST(ApplyFeatures, CoopSwitchesTheGamesCoop) {
  EmuFeatures f;
  f.coop = true;
  Emu emu = build(busy_body(), f);
  // g is checked after each apply_features call, so these calls must switch coop on this same Game
  // object rather than replace it.
  Game& g = *emu.game;
  ASSERT_TRUE(g.coop_status().has_value());
  ASSERT_NE(g.traps.get(0xD5A7), nullptr);
  EXPECT_EQ(g.traps.get(0xD5A7)->name, "coop_code21");
  // Coop mode lifts the PPU sprite limit, and switching coop off restores the limit.
  EXPECT_TRUE(g.ppu_bind.ppu.no_sprite_limit);

  f.coop = false;
  apply_features(emu, f);
  EXPECT_FALSE(g.coop_status().has_value());
  EXPECT_FALSE(g.ppu_bind.ppu.no_sprite_limit);
  f.coop = true;
  apply_features(emu, f);
  EXPECT_TRUE(g.coop_status().has_value());
}

}  // namespace
