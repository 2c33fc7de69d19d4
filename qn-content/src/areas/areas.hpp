#pragma once
// The six area tables, one file each.

#include <span>

#include "qn_content/tables.hpp"

namespace qn_content::built_in {

std::span<const StaticArea> dev_rooms();
std::span<const StaticArea> vossin_annex();
std::span<const StaticArea> challenge_rooms();
std::span<const StaticArea> minigames();
std::span<const StaticArea> hidden_caves();
std::span<const StaticArea> dark_isle();

}  // namespace qn_content::built_in
