#include "qn_core/enh/cheat_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::cheats {

namespace {

// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array<std::string_view, 4> KEYS = {"invincible", "infinite_magic", "infinite_lives", "max_stats"};
constexpr std::array<bool CheatOpts::*, 4> FLAGS = {&CheatOpts::invincible, &CheatOpts::infinite_magic,
                                                    &CheatOpts::infinite_lives, &CheatOpts::max_stats};

}  // namespace

bool CheatOpts::active() const {
  for (auto f : FLAGS)
    if (this->*f) return true;
  return false;
}

void CheatOpts::write_identity(qn_util::Bytes& out) const {
  for (auto f : FLAGS) out.push_back(this->*f);
}

qn_util::Result<CheatOpts, qn_util::json::Error> CheatOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct CheatOpts", KEYS);
  CheatOpts o;
  for (size_t i = 0; i < FLAGS.size(); ++i) fields.read(i, o.*FLAGS[i]);
  return fields.finish(o);
}

void CheatOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  for (size_t i = 0; i < FLAGS.size(); ++i) {
    w.key(KEYS[i]);
    w.bool_value(this->*FLAGS[i]);
  }
  w.end_object();
}

}  // namespace qn_core::enh::cheats
