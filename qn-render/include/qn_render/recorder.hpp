#pragma once
// The seen-tile recorder: which CHR tiles the game drew, in which palette colours, how often and
// how (background, sprite or both), collected from the frame records while playing, and turned
// into a template pack at the end.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qn_ppu/record.hpp"
#include "qn_render/template_pack.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_render::recorder {

struct SeenKey {
  uint8_t page = 0;
  uint8_t tile = 0;
  std::array<uint8_t, 3> colors{};  // palette entries 1..3, each 0..63
  auto operator<=>(const SeenKey&) const = default;
};

enum class SeenKind : uint8_t { Background, Sprite, Both };

struct SeenStats {
  uint64_t count = 0;  // stops at the largest value
  SeenKind kind = SeenKind::Background;
  friend bool operator==(const SeenStats&, const SeenStats&) = default;
};

class Recorder {
 public:
  // Adds one presented frame: every background fetch and sprite row of its rendered lines.
  void observe(const qn_ppu::record::FrameRecord& record);

  // "hdpack-seen.json": the entries in key order, pretty-printed, with a final line feed.
  std::string seen_json() const;

  // The template pack's files, in the order they are written.
  qn_util::Result<std::vector<template_pack::File>, template_pack::TemplateError> write_pack(
      qn_util::ByteView chr, uint32_t scale, const std::string& name) const;

  // Entries in key order.
  const std::vector<std::pair<SeenKey, SeenStats>>& seen() const { return seen_; }
  size_t size() const { return seen_.size(); }

 private:
  void add(const SeenKey& key, SeenKind kind);

  // Sorted by key, which is the output's order. Nearly every observation after the first frames
  // hits an existing key, so a direct-mapped cache of positions (one more than the position, 0
  // for none) answers most of them without a search; an insertion shifts positions and clears it.
  std::vector<std::pair<SeenKey, SeenStats>> seen_;
  std::vector<uint32_t> cache_;
};

}  // namespace qn_render::recorder
