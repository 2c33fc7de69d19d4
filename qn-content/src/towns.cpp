/*
 * Holds the town talker scripts and their identity bytes. npc_script looks a script up by area
 * name and talker, and messages() lists a script's texts followed by its waiting text.
 * identity_bytes serialises every script for content_hash, so any change to a script changes the
 * hash.
 */
#include "qn_content/towns.hpp"

#include <array>

#include "qn_content/text.hpp"

namespace qn_content {

namespace {

constexpr std::string_view NEWS_TEXTS[] = {"TALK AGAIN\nFOR NEWS.", "NO MORE\nNEWS TODAY."};

// Only the Dev Inn has scripts, one per talker.
constexpr std::array<NpcScript, 5> SCRIPTS = {{
    {"Dev Inn", 0, TalkKind::Plain, 0, 0, std::nullopt, std::nullopt, NEWS_TEXTS},
    {"Dev Inn", 1, TalkKind::Healer, 0, 0, std::nullopt, std::nullopt, {}},
    {"Dev Inn", 2, TalkKind::Mage, 0, 0, std::nullopt, std::nullopt, {}},
    {"Dev Inn", 3, TalkKind::Plain, 0, 0, 0, "SEE THE\nSAGE IN THE\nBACK ROOM.", {}},
    {"Dev Inn", 4, TalkKind::Reward, 0, 0, std::nullopt, std::nullopt, {}},
}};

// The texts are encoded when spoken; a text the font cannot show must not get that far.
consteval bool scripts_encode() {
  for (const NpcScript& s : SCRIPTS) {
    for (std::string_view t : s.texts)
      if (!text::encodes(t)) return false;
    if (s.waiting_text && !text::encodes(*s.waiting_text)) return false;
  }
  return true;
}
// scripts_encode runs at compile time, so a text the dialog font cannot show stops the build.
static_assert(scripts_encode(), "a town script text has a character without a glyph");

void push_text(qn_util::Bytes& out, std::string_view s) {
  // A text is written as its length in four bytes, lowest first, then its raw bytes.
  qn_util::push_u32_le(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

std::vector<std::string_view> NpcScript::messages() const {
  std::vector<std::string_view> out(texts.begin(), texts.end());
  if (waiting_text) out.push_back(*waiting_text);
  return out;
}

std::span<const NpcScript> npc_scripts() { return SCRIPTS; }

const NpcScript* npc_script(std::string_view area, uint8_t talker) {
  for (const NpcScript& s : SCRIPTS)
    if (s.talker == talker && s.area == area) return &s;
  return nullptr;
}

qn_util::Bytes identity_bytes() { return identity_bytes(SCRIPTS); }

qn_util::Bytes identity_bytes(std::span<const NpcScript> scripts) {
  qn_util::Bytes out;
  for (const NpcScript& s : scripts) {
    push_text(out, s.area);
    out.push_back(s.talker);
    switch (s.kind) {
      case TalkKind::Plain: out.push_back(0); break;
      case TalkKind::Healer: out.push_back(1); break;
      case TalkKind::Mage: out.push_back(2); break;
      case TalkKind::Nothing:
      case TalkKind::Reward:
        out.push_back(3);
        // Nothing and Reward share kind byte 3 and differ in the next byte, which is the reward
        // flag or 0xFF.
        out.push_back(s.kind == TalkKind::Reward ? s.reward_flag : 0xFF);
        out.push_back(s.counter);
        break;
    }
    out.push_back(s.flag.value_or(0xFF));
    // The count covers texts only, yet messages() also writes the waiting text. Talker 3, with no
    // texts and a waiting text, writes 0 and then one text.
    out.push_back(static_cast<uint8_t>(s.texts.size()));
    for (std::string_view t : s.messages()) push_text(out, t);
  }
  return out;
}

}  // namespace qn_content
