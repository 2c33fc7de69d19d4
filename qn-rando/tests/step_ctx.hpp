#pragma once
// A context for driving one step directly, as the pipeline would hand it over.

#include <string_view>

#include "qn_rando/pipeline.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::testing {

inline Ctx step_ctx(qn_util::ByteView body, const flags::Flags& f, uint64_t seed, std::string_view writer) {
  auto rom = rom::Rom::from_body(body);
  Ctx ctx{.rom = rom->clone(),
          .vanilla = rom->clone(),
          .seed = "test",
          .state = {},
          .spoiler = {},
          .log_lines = {},
          .sprite_ips = std::nullopt,
          .rng = rng::Rng::from_seed(seed),
          .flags = normalise(f),
          .attempt = 0,
          .shortfalls = {}};
  ctx.rom.register_writer(writer);
  return ctx;
}

}  // namespace qn_rando::testing
