// The step "hints": once every item has its final place, the game's speakers say where the
// important ones are, quest givers name their rewards, trainers' doors and town signs name
// what waits inside, idle chatter may become community texts, two small palace patches
// show walls and jars, the hash code goes on the file-select screen, and the rewritten
// dialog must still fit the game's text block.

#include <algorithm>

#include "qn_rando/asm.hpp"
#include "qn_rando/hints.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/text.hpp"

namespace qn_rando::hints {

// Each row gives the place name for the spoiler log, the dialog message spoken there and the town.
// The King's tomb has no town, and place_helpful_hints counts that empty town as a town of its own
// when it picks one speaker per town.
const std::array<HintSlot, 15> HINT_SLOTS = {{
    {"Tamrow, woman in the street", 32, 0},
    {"Tamrow, man in the first house", 30, 0},
    {"Tamrow, child in the second house", 12, 0},
    {"Harnel, woman in the street", 18, 1},
    {"Harnel, woman in a house", 33, 1},
    {"Olvey, man at the gate", 28, 2},
    {"Kembry, man in the first house", 45, 3},
    {"King's tomb", 51, std::nullopt},
    {"Dastrel, man in the first house", 67, 4},
    {"Dastrel, woman in the street", 64, 4},
    {"Velmark, writing on a wall", 77, 5},
    {"Velmark, child in the street", 73, 5},
    {"New Orvane, woman at the gate", 83, 6},
    {"New Orvane, writing on a wall", 68, 6},
    {"Old Orvane, writing on a wall", 74, 7},
}};

// The order matters. starting_items pairs index i with the i-th start flag, and with world item id
// i when the world is checked, so these lists must stay aligned.
const std::array<std::string_view, 8> HELPFUL_ITEMS = {"CANDLE", "GLOVE",  "RAFT",  "BOOTS",
                                                       "FLUTE",  "CROSS", "HAMMER", "MAGIC KEY"};

// place_helpful_hints picks one of these four with the top two bits of a 64-bit draw. It then
// gives that same wrapped text to every speaker left without a hint.
const std::array<std::string_view, 4> FILLER_TEXTS = {"I HAVE NOTHING USEFUL TO SAY.",
                                                      "ASK SOMEONE ELSE. I JUST LIVE HERE.",
                                                      "MY MEMORY IS FOGGY TODAY.", "SECRETS? NOT FROM ME."};

// Each row holds the quest giver's message, its town index and the request that quest_hint_text
// puts before the reward. The town index both finds the town's spot and looks up its name in
// TOWN_NAMES.
const std::array<QuestGiver, 5> QUEST_GIVERS = {{
    {13, 1, "FIND OUR TROPHY"},
    {43, 3, "CURE MY GIRL"},
    {79, 5, "SAVE MY CHILD"},
    {65, 4, "BRING ME WATER"},
    {22, 2, "FIND MY MIRROR"},
}};

// place_community_text shuffles a copy of these and hands them out one per free chatter message,
// so no text appears twice in one game.
const std::array<std::string_view, 32> COMMUNITY_TEXTS = {
    "THE BREAD HERE IS STALE AGAIN.",
    "I SAW A GELBO JUMP TWICE. NOBODY CARES.",
    "KEEP YOUR SHIELD UP AND HOPES HIGH.",
    "THE WISE MAN NEVER PAYS FOR HIS TEA.",
    "PLEASE DO NOT FEED THE GORLAKS.",
    "A FAIRY STOLE MY LUNCH. RUDE.",
    "WALKING ALL DAY IS GOOD FOR THE KNEES.",
    "SOME DOORS ARE SHY. TRY AGAIN LATER.",
    "CANDLES ARE CHEAP. DARKNESS IS FREE.",
    "I COUNT THE BRICKS. THERE ARE MANY.",
    "THE RIVER IS COLD. I CHECKED.",
    "HAVE YOU TRIED LOOKING DOWN?",
    "HEROES NEVER LISTEN TO MY STORIES.",
    "I SELL NOTHING. BUSINESS IS SLOW.",
    "PALACES ARE FULL OF RUDE STATUES.",
    "A RED JAR A DAY KEEPS THE HEALER AWAY.",
    "I THINK A CLOUD IS FOLLOWING ME.",
    "WHY DOES EVERYONE WALK BACK AND FORTH?",
    "MY FEET HURT. I WALK HERE ALL DAY.",
    "LEARN EVERY SPELL. YOU NEVER KNOW.",
    "DO NOT TRUST THE QUIET BRICKS.",
    "THE ROAD EAST IS LONG AND LONELY.",
    "IF YOU MEET A SLIME, BE POLITE.",
    "IS IT LUNCH TIME YET?",
    "I TRADED MY SWORD FOR A SANDWICH.",
    "BEWARE OF SPIDERS THAT FALL FROM ABOVE.",
    "MY COUSIN SWEEPS THE GILDED PALACE.",
    "THE BIRDS HERE SING OFF KEY.",
    "SAVE OFTEN. TRUST ME.",
    "I LOST A BET TO A BUBBLE.",
    "NEVER ARGUE WITH AN IRONGUARD.",
    "ONE DAY I WILL VISIT THE EAST.",
};

// One of these is drawn per game, and every message in REPEAT_MESSAGES gets that same text.
const std::array<std::string_view, 3> REPEAT_TEXTS = {"YOU ALREADY KNOW THIS. GO PRACTICE.",
                                                      "AGAIN? I HAVE NOTHING NEW FOR YOU.",
                                                      "THAT IS ALL I KNOW. GOOD LUCK."};

namespace {

using qn_util::Bytes;
using qn_util::err;

// Formats a value as "$" plus four upper-case hex digits, e.g. 0x8000 becomes "$8000". This is the
// assembler's syntax and also the form used in the log messages.
std::string hex4(uint32_t v) { return "$" + qn_util::hex_upper(v, 4); }

// A spoiler entry is a single line, so the breaks of a wrapped text become spaces.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Returns the first spot in list order that matches both kind and index, or null when none does.
// Callers then skip that town rather than fail.
const Spot* first_spot(const std::vector<Spot>& spots, uint8_t kind, uint8_t index) {
  auto it = std::find_if(spots.begin(), spots.end(), [&](const Spot& s) { return s.kind == kind && s.index == index; });
  return it == spots.end() ? nullptr : &*it;
}

// Stage 1: the world's own places when it describes this game, else what the spells step
// left, else the unrandomized game's.
std::vector<Spot> choose_spots(const Ctx& ctx) {
  std::vector<Spot> spots;
  if (ctx.state.world.check_logic) spots = spots_from_world(ctx.state.world);
  // An empty list from a checked world falls through to the other sources, so such a world still
  // gets hints.
  if (spots.empty()) spots = ctx.state.hint_spots.empty() ? vanilla_spots() : ctx.state.hint_spots;
  return spots;
}

// The dialog table is loaded by text::table on first use, and a table that cannot be read becomes
// the error returned here.
RandoStatus set_text(Ctx& ctx, uint8_t message, std::string_view text) {
  auto table = text::table(ctx);
  if (!table) return err(table.error());
  return (*table)->set(message, text);
}

// Quest givers and then teacher doors are written in table order, and the first failing write ends
// the step with its error. A town without a matching spot keeps its own text.
RandoStatus place_quests(Ctx& ctx, const std::vector<Spot>& spots) {
  for (const QuestGiver& q : QUEST_GIVERS) {
    const Spot* s = first_spot(spots, 0, q.town);
    if (s == nullptr) continue;
    const std::string t = quest_hint_text(q.request, *s);
    // The spoiler line is written before set_text, so a failing write still leaves this line in
    // the log.
    ctx.spoiler.line("Hints", std::string(TOWN_NAMES[q.town]) + " quest giver: " + one_line(t));
    if (RandoStatus r = set_text(ctx, q.message, t); !r) return r;
  }
  for (const TeacherDoor& d : TEACHER_DOORS) {
    const Spot* s = first_spot(spots, 1, d.town);
    if (s == nullptr) continue;
    const std::string t = teacher_door_text(*s);
    ctx.spoiler.line("Hints", std::string(TOWN_NAMES[d.town]) + " teacher door: " + one_line(t));
    if (RandoStatus r = set_text(ctx, d.message, t); !r) return r;
  }
  return qn_util::Status{};
}

RandoStatus place_signs(Ctx& ctx, const std::vector<Spot>& spots) {
  // Town indexes run from 0 up to the number of sign messages. Each sign looks up the same spot
  // kind and index as that town's quest giver.
  for (uint8_t t = 0; t < SIGN_MESSAGES.size(); ++t) {
    const Spot* s = first_spot(spots, 0, t);
    if (s == nullptr) continue;
    const std::string text = town_sign_text(t, *s);
    ctx.spoiler.line("Hints", std::string(TOWN_NAMES[t]) + " sign: " + one_line(text));
    if (RandoStatus r = set_text(ctx, SIGN_MESSAGES[t], text); !r) return r;
  }
  return qn_util::Status{};
}

// Another step may already have redrawn these tiles; two changes of one byte would both
// be lost, so the wall stays as that step left it.
RandoStatus reveal_walls(Ctx& ctx) {
  // Both bytes of a wall are checked before either one is written, so a wall is changed whole or
  // not at all.
  for (const WallTiles& w : WALKTHROUGH_WALLS) {
    bool expected = true;
    for (uint16_t a = w.addr; a < w.addr + 2; ++a) {
      auto b = ctx.rom.read_cpu(w.bank, a);
      if (!b) return err(b.error());
      expected = expected && *b == w.expected;
    }
    if (!expected) {
      ctx.fell_short({"hints.reveal_walkthrough_walls"}, "hints: walkthrough tiles at " + std::to_string(w.bank) + ":" +
                                                             hex4(w.addr) + " already changed, left alone");
      continue;
    }
    const Bytes shown = {VISIBLE_WALL_TILE, VISIBLE_WALL_TILE};
    if (RandoStatus r = ctx.rom.write_cpu(w.bank, w.addr, shown); !r) return r;
  }
  return qn_util::Status{};
}

// Writes the value low byte first, e.g. 0xC123 is stored as 23 C1, the order in which the 6502
// reads a pointer.
RandoStatus write_word(rom::Rom& rom, uint8_t bank, uint16_t addr, uint16_t value) {
  Bytes b;
  qn_util::push_u16_le(b, value);
  return rom.write_cpu(bank, addr, b);
}

}  // namespace

// A checked world names start items 0 to 7 through dialog_item_name; otherwise the start flags are
// read in HELPFUL_ITEMS order. place_helpful_hints leaves an item unhinted only when its name here
// equals its HELPFUL_ITEMS entry exactly.
std::vector<std::string_view> starting_items(const Ctx& ctx) {
  std::vector<std::string_view> names;
  if (ctx.state.world.check_logic) {
    for (uint8_t i = 0; i < HELPFUL_ITEMS.size(); ++i)
      if (ctx.state.world.start_inventory.has(world::ItemId{i})) names.push_back(dialog_item_name(world::ItemId{i}));
    return names;
  }
  const flags::StartFlags& s = ctx.flags.start;
  const std::array<bool, 8> held = {s.start_with_candle, s.start_with_glove,  s.start_with_raft,   s.start_with_boots,
                                    s.start_with_flute,  s.start_with_cross, s.start_with_hammer, s.start_with_magic_key};
  for (size_t i = 0; i < HELPFUL_ITEMS.size(); ++i)
    if (held[i]) names.push_back(HELPFUL_ITEMS[i]);
  return names;
}

RandoResult<std::vector<uint8_t>> place_helpful_hints(Ctx& ctx, const std::vector<Spot>& spots) {
  // Items held from the start are never hinted. For each other helpful item, the first spot that
  // carries its name becomes a candidate.
  const std::vector<std::string_view> start = starting_items(ctx);
  std::vector<const Spot*> candidates;
  for (std::string_view name : HELPFUL_ITEMS) {
    if (std::find(start.begin(), start.end(), name) != start.end()) continue;
    auto it = std::find_if(spots.begin(), spots.end(), [&](const Spot& s) { return s.name == name; });
    if (it != spots.end()) candidates.push_back(&*it);
  }
  // The shuffle decides which items are hinted, at most four of them.
  ctx.rng.shuffle(candidates);
  if (candidates.size() > 4) candidates.resize(4);

  // Old Orvane's wall always speaks first; then one speaker per town in a shuffled order.
  const auto last_word = std::find_if(HINT_SLOTS.begin(), HINT_SLOTS.end(),
                                      [](const HintSlot& s) { return s.message == LAST_WORD_MESSAGE; });
  // slots[0] is always the last-word row, so the first candidate goes there. After it comes one
  // row for each distinct town among the remaining rows.
  std::vector<const HintSlot*> slots = {&*last_word};
  std::vector<std::optional<Town>> towns;
  for (const HintSlot& s : HINT_SLOTS)
    if (s.message != LAST_WORD_MESSAGE && std::find(towns.begin(), towns.end(), s.town) == towns.end())
      towns.push_back(s.town);
  ctx.rng.shuffle(towns);
  for (const std::optional<Town>& t : towns) {
    std::vector<const HintSlot*> rows;
    for (const HintSlot& s : HINT_SLOTS)
      if (s.town == t && s.message != LAST_WORD_MESSAGE) rows.push_back(&s);
    // rows is never empty, because every town in towns was taken from at least one row other than
    // the last word.
    slots.push_back(rows[static_cast<size_t>(ctx.rng.index(rows.size()))]);
  }

  // Shifting right by 62 keeps the top two bits, an index from 0 to 3. The fillers are fixed short
  // texts, so a failed wrap ends the program.
  const std::optional<std::string> filler = text::wrap(FILLER_TEXTS[ctx.rng.next_u64() >> 62], text::BOX_LINES);
  if (!filler) qn_util::fatal("filler fits");

  std::vector<uint8_t> used;
  std::vector<std::string> lines;
  for (size_t i = 0; i < slots.size(); ++i) {
    std::string t = *filler;
    // Slots past the candidates, e.g. slots 4 onward when four items are hinted, speak the filler.
    // Only hinted messages go into used.
    if (i < candidates.size()) {
      t = helpful_hint_text(ctx.rng, ctx.flags.hints.helpful_hints, *candidates[i]);
      lines.push_back(std::string(slots[i]->place) + ": " + one_line(t));
      used.push_back(slots[i]->message);
    }
    if (RandoStatus r = set_text(ctx, slots[i]->message, t); !r) return err(r.error());
  }
  // Every row not picked as a slot, such as a town's second speaker, also gets the filler, so no
  // original speech remains on these rows.
  for (const HintSlot& row : HINT_SLOTS) {
    const bool chosen = std::any_of(slots.begin(), slots.end(), [&](const HintSlot* s) { return s->message == row.message; });
    if (chosen) continue;
    if (RandoStatus r = set_text(ctx, row.message, *filler); !r) return err(r.error());
  }
  // Spoiler lines are held back until every message is written, so a failed write leaves no hint
  // lines in the log.
  for (std::string& l : lines) ctx.spoiler.line("Hints", std::move(l));
  // These are the messages that place_community_text must not overwrite.
  return used;
}

RandoStatus place_community_text(Ctx& ctx, const std::vector<uint8_t>& used_messages) {
  // A child stream: whether community texts are on never changes the step's other draws.
  rng::Rng child = ctx.rng.derive("community text");
  std::vector<std::string_view> texts(COMMUNITY_TEXTS.begin(), COMMUNITY_TEXTS.end());
  child.shuffle(texts);
  std::vector<uint8_t> messages;
  // Chatter messages that carry a helpful hint are dropped. The rest are shuffled, and message k
  // is paired with the k-th shuffled text.
  for (uint8_t m : COMMUNITY_MESSAGES)
    if (std::find(used_messages.begin(), used_messages.end(), m) == used_messages.end()) messages.push_back(m);
  child.shuffle(messages);
  const std::string_view repeat = REPEAT_TEXTS[static_cast<size_t>(child.index(REPEAT_TEXTS.size()))];

  std::vector<std::pair<uint8_t, std::string_view>> pairs;
  for (size_t k = 0; k < messages.size(); ++k) pairs.emplace_back(messages[k], texts[k]);
  for (uint8_t m : REPEAT_MESSAGES) pairs.emplace_back(m, repeat);

  auto table = text::table(ctx);
  if (!table) return err(table.error());
  text::TextTable& t = **table;
  for (const auto& [message, raw] : pairs) {
    const std::optional<std::string> wrapped = text::wrap(raw, text::BOX_LINES);
    // A text that does not fit the box is skipped, and the message keeps what it had.
    if (!wrapped) continue;
    // The old bytes are copied before set so the message can be restored byte for byte.
    const Bytes before = t.messages.at(message);
    if (RandoStatus r = t.set(message, *wrapped); !r) return r;
    // Chatter is a nicety: it never pushes the game's own texts out of the block.
    if (t.pack().block.size() > text::BLOCK_SIZE)
      if (RandoStatus r = t.set_bytes(message, before); !r) return r;
  }
  return qn_util::Status{};
}

// Builds one mainN routine per old address, in the order of the site's routines, plus one shared
// draw routine. reveal_hidden_jars later looks up these labels by name.
std::string jar_source(const std::vector<uint16_t>& old_routines) {
  std::string src = "ENEMY_DRAW = " + hex4(ENEMY_DRAW) + "\nDRAW_TILE = " + hex4(DRAW_TILE) + "\n";
  // Each main routine draws the jar's enemy slot first, then goes on to what the site ran.
  for (size_t i = 0; i < old_routines.size(); ++i)
    src += "main" + std::to_string(i) + ":\n    JSR ENEMY_DRAW\n    JMP " + hex4(old_routines[i]) + "\n";
  // The jar's tile sits 4 pixels lower; off the bottom of the screen it is not drawn.
  src += "draw:\n    LDA $01\n    CLC\n    ADC #$04\n    BCS off\n    STA $01\n    LDA #$00\n    STA $02\n"
         "    LDX #$" + qn_util::hex_upper(JAR_TILE, 2) + "\n    JMP DRAW_TILE\noff:\n    RTS\n";
  return src;
}

RandoStatus reveal_hidden_jars(Ctx& ctx) {
  // For each site: read the old pointers, assemble the new code, place it in the bank's free
  // space, then point the site at it.
  for (const JarSites& sites : JAR_SITES) {
    std::vector<uint16_t> old;
    for (uint16_t at : sites.routines) {
      auto lo = ctx.rom.read_cpu(sites.bank, at);
      if (!lo) return err(lo.error());
      auto hi = ctx.rom.read_cpu(sites.bank, static_cast<uint16_t>(at + 1));
      if (!hi) return err(hi.error());
      // Each routine entry holds a little-endian pointer, so the byte at `at` is the low half.
      old.push_back(static_cast<uint16_t>(*lo | *hi << 8));
    }
    const std::string source = jar_source(old);
    // The first assembly only measures the code. The absolute JSR and JMP forms and the relative
    // BCS do not change size with the origin, so the size measured at $8000 holds at the real
    // address.
    auto sized = asm6502::assemble_at(0x8000, source);
    if (!sized) return err(RandoError(sized.error()));
    // alloc_vanilla reserves that many bytes in this bank. The second assembly then fixes the
    // labels at the reserved start.
    auto start = ctx.rom.alloc_vanilla(sites.bank, sized->size());
    if (!start) return err(start.error());
    auto placed = asm6502::assemble(".org " + hex4(*start) + "\n" + source);
    if (!placed) return err(RandoError(placed.error()));
    // The code is in the ROM before any pointer to it is changed.
    if (RandoStatus r = ctx.rom.apply_asm(sites.bank, *placed); !r) return r;

    const auto symbol = [&](const std::string& name) -> RandoResult<uint16_t> {
      if (std::optional<uint16_t> v = placed->symbol(name)) return *v;
      return err(RandoError::assembly("missing label"));
    };
    // Entry i gets label main i, which was built from the pointer read at that same entry. Each
    // site therefore still reaches its old routine after drawing the jar.
    for (size_t i = 0; i < sites.routines.size(); ++i) {
      auto main = symbol("main" + std::to_string(i));
      if (!main) return err(main.error());
      if (RandoStatus r = write_word(ctx.rom, sites.bank, sites.routines[i], *main); !r) return r;
    }
    auto draw = symbol("draw");
    if (!draw) return err(draw.error());
    for (uint16_t at : sites.draws)
      if (RandoStatus r = write_word(ctx.rom, sites.bank, at, *draw); !r) return r;
    // Every flag byte of the site is set to JAR_FLAGS.
    for (uint16_t at : sites.flags)
      if (RandoStatus r = ctx.rom.write_cpu(sites.bank, at, Bytes{JAR_FLAGS}); !r) return r;
  }
  return qn_util::Status{};
}

// Both checks are built once and shared. When helpful hints are on and the world is not checked,
// the check covers all of TEXT_READS; in every other case it covers only the first four.
const Check& text_check(const flags::Flags& flags, bool world_checked) {
  static constexpr std::string_view kName = "text length check";
  static constexpr size_t kTextOptions = 4;
  static const Check start_from_the_world = {kName, std::span(TEXT_READS).first(kTextOptions)};
  static const Check start_from_the_options = {kName, TEXT_READS};
  return flags.hints.helpful_hints != 0 && !world_checked ? start_from_the_options : start_from_the_world;
}

RandoStatus apply(Ctx& ctx) {
  const std::vector<Spot> spots = choose_spots(ctx);

  // The table is only tried here; the texts load it on first use.
  bool readable = ctx.state.text.has_value();
  // When the table cannot be read, the four options named below are reported as not applied, and
  // only the ROM patches and the hash still run.
  if (!readable) readable = text::read_vanilla_messages(ctx.rom).ok();
  if (!readable)
    ctx.fell_short({"hints.helpful_hints", "hints.spell_item_hints", "hints.town_name_hints", "cosmetic.community_text"},
                   "hints: dialog table unreadable, text options skipped");

  std::vector<uint8_t> used;
  // Helpful hints run before community text, so the hinted messages are known when chatter is
  // handed out.
  if (ctx.flags.hints.helpful_hints != 0 && readable) {
    auto placed = place_helpful_hints(ctx, spots);
    if (!placed) return err(placed.error());
    used = std::move(*placed);
  }
  // A random option is decided even when no text can be written, so that the draws after
  // it do not depend on whether the table reads.
  if (ctx.flags.decide(ctx.flags.hints.spell_item_hints, ctx.rng) && readable)
    if (RandoStatus r = place_quests(ctx, spots); !r) return r;
  if (ctx.flags.decide(ctx.flags.hints.town_name_hints, ctx.rng) && readable)
    if (RandoStatus r = place_signs(ctx, spots); !r) return r;
  if (ctx.flags.cosmetic.community_text && readable)
    if (RandoStatus r = place_community_text(ctx, used); !r) return r;

  // The wall and jar patches do not depend on the dialog table.
  if (ctx.flags.hints.reveal_walkthrough_walls)
    if (RandoStatus r = reveal_walls(ctx); !r) return r;
  if (ctx.flags.hints.reveal_hidden_jars)
    if (RandoStatus r = reveal_hidden_jars(ctx); !r) return r;

  // A default game needs no telling apart, and its file-select screen stays the game's own.
  if (ctx.flags != normalise(flags::Flags{})) {
    auto drawn = write_select_screen_hash(ctx.rom, hash_code(ctx.seed, ctx.flags));
    if (!drawn) return err(drawn.error());
    // A false result means the bytes at the heading did not match the expected record. This is
    // reported, not treated as a failure.
    if (!*drawn) ctx.fell_short({}, "hints: file-select heading not found, hash not drawn");
  }

  // The block is measured only if some step loaded the table. Text that outgrows the block gives a
  // retry error, whose check depends on how the hints were chosen.
  if (ctx.state.text) {
    const size_t needed = ctx.state.text->pack().block.size();
    if (needed > text::BLOCK_SIZE)
      return err(RandoError::retry("dialog text needs " + std::to_string(needed) + " bytes of " +
                                   std::to_string(text::BLOCK_SIZE), text_check(ctx.flags, ctx.state.world.check_logic)));
  }
  return qn_util::Status{};
}

}  // namespace qn_rando::hints
