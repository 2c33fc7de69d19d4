#pragma once
// Where the ROM comes from: --rom, else the path the settings remember, else $QN_ROM; and
// what a run that finds none tells the player.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qn_native/settings/config.hpp"
#include "qn_util/env.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

inline constexpr std::string_view ROM_ENV_VAR = "QN_ROM";

// The variable's value when it is set and not empty. Whatever it names is the user's ROM
// path, as --rom's is: a path that is no ROM is told when it is loaded, never passed over.
std::optional<std::string> env_path_if_usable(const char* name, const config::EnvGetter& env = qn_util::process_env);

// What a run without a ROM prints: how to give the program one. `remembered` is the
// settings' stale rom_path, when there is one.
std::string no_rom_message(std::optional<std::string_view> remembered,
                           const config::EnvGetter& env = qn_util::process_env);

// --rom as given; else the settings' rom_path when it still names a file; else $QN_ROM when
// set and not empty. The error is the no-ROM message.
qn_util::Result<std::string, qn_util::Error> resolve_rom_path(const std::optional<std::string>& rom_argument,
                                                              const config::NativeConfig& settings,
                                                              const config::EnvGetter& env = qn_util::process_env);

// Stores the path, made absolute, as the settings' rom_path; answers whether that changed it.
bool remember_rom_path(config::NativeConfig& settings, const std::filesystem::path& path);

}  // namespace qn_native::app
