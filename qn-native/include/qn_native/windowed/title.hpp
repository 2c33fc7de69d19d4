#pragma once
// The window title is the program's status line: frame rate, audio health, pause,
// fast-forward, save slot, a failing battery-RAM write, randomizer hash, the second hero and the netplay session.
// The handler puts the pieces together (compose_title); these are the pieces.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qn_core/coop/coop.hpp"

namespace qn_native::title {

// Shown instead of the frame-rate text while no ROM is loaded (also the new window's title).
inline constexpr std::string_view NO_ROM_TITLE = "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH";
inline constexpr std::string_view ROM_TITLE = "qnrs";
// While the periodic battery-RAM write fails: the game's own saves are not reaching the disk.
inline constexpr std::string_view SAVE_FAILED_SUFFIX = " [SAVE FAILED]";
// While netplay plays on through a run of faulting frames.
inline constexpr std::string_view FAULT_SUFFIX = " [FAULT]";

// "qnrs — {fps:.1} fps, underruns {n}", then " [PAUSED — press P]", " [FF]", " [SLOT {n}]"
// (slot 0 shows nothing).
std::string title_text(uint64_t underruns, bool paused, bool fast_forward, uint8_t slot, double fps);
// " [audio {rate} Hz]" or " [audio off]", then " [AUDIO ERR {n}]" and " [DROP {n}]" when not 0.
std::string audio_suffix(bool audio_ok, uint32_t device_rate, uint64_t errors, uint64_t dropped);
// Nothing without co-op; " [coop P2 down {frames}]" while the second hero waits to come
// back, " [coop P2 hp {hp}/{max}]" while it plays, " [coop P2 hidden]" otherwise.
std::string coop_suffix(const std::optional<qn_core::coop::CoopStatus>& status);

}  // namespace qn_native::title
