// Group "challenge_rooms": short rooms of platforms and enemies, each holding one reward.
#include "areas.hpp"
#include "build.hpp"

namespace qn_content::built_in {

namespace {

// "Skyward Stair": two rooms of rising ledges in the Gilded Palace's world.
constexpr uint8_t STAIR_MAPS[] = {0x37, 0x38};
constexpr auto STAIR_SV0 =
    Sv(1, 0x02).put(3, 10, 0x11).put(6, 8, 0x11).put(9, 6, 0x11).put(12, 4, 0x12).item(13, 3, BAG_200).done();
constexpr auto STAIR_SV1 =
    Sv(1, 0x02).put(2, 4, 0x12).put(6, 6, 0x11).put(9, 8, 0x11).put(12, 6, 0x11).item(13, 5, BAG_500).done();
constexpr auto STAIR_EN0 = enemies({{7, 9, 22}, {11, 9, 3}});
constexpr auto STAIR_EN1 = enemies({{5, 9, 24}, {10, 9, 22}});
constexpr StaticRoom STAIR_ROOMS[] = {
    room(5, STAIR_MAPS, 0, STAIR_SV0.view(), STAIR_EN0.view(), sides(OUT, to(1, 0))),
    room(5, STAIR_MAPS, 1, STAIR_SV1.view(), STAIR_EN1.view(), sides(to(0, 0), OUT)),
};
constexpr CompiledEntrance STAIR_ENTRANCES[] = {{2, 12, 44, 2, 0, 0, 0}};

// "Ember Run": a long floor of enemies on the western overworld.
constexpr uint8_t RUN_MAPS[] = {0x1A};
constexpr auto RUN_SV = Sv(1, 0x01).put(5, 10, 0x11).put(10, 10, 0x11).item(14, 11, BAG_200).done();
constexpr auto RUN_EN = enemies({{4, 9, 5}, {8, 9, 4}, {12, 9, 5}});
constexpr StaticRoom RUN_ROOMS[] = {
    room(0, RUN_MAPS, 0, RUN_SV.view(), RUN_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance RUN_ENTRANCES[] = {{0, 18, 12, 0, 0, 0, 0}};

// "Rubble Maze": stacked blocks in a palace of the first group.
constexpr uint8_t MAZE_MAPS[] = {0x32};
constexpr auto MAZE_SV =
    Sv(1, 0x03).put(2, 7, 0x13).put(4, 9, 0x33).put(9, 6, 0x12).put(10, 10, 0x13).item(11, 5, RED_JAR).done();
constexpr auto MAZE_EN = enemies({{7, 9, 12}, {13, 9, 24}});
constexpr StaticRoom MAZE_ROOMS[] = {
    room(3, MAZE_MAPS, 0, MAZE_SV.view(), MAZE_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance MAZE_ENTRANCES[] = {{2, 30, 18, 2, 0, 0, 0}};

// "Scaddon Pit": a hollow guarded by the eastern rock throwers.
constexpr uint8_t PIT_MAPS[] = {0x0F};
constexpr auto PIT_SV = Sv(1, 0x01).put(1, 9, 0x13).item(7, 11, BAG_200).put(11, 9, 0x13).done();
constexpr auto PIT_EN = enemies({{3, 9, 26}, {12, 9, 27}});
constexpr StaticRoom PIT_ROOMS[] = {
    room(0, PIT_MAPS, 0, PIT_SV.view(), PIT_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance PIT_ENTRANCES[] = {{2, 52, 9, 0, 0, 0, 0}};

// "Crumbling Causeway": two rooms of narrow bridges in a palace of the second group.
constexpr uint8_t CAUSEWAY_MAPS[] = {0x33, 0x34};
constexpr auto CAUSEWAY_SV0 =
    Sv(1, 0x02).put(0, 9, 0x12).put(5, 9, 0x11).put(9, 9, 0x11).put(13, 9, 0x12).item(14, 8, RED_JAR).done();
constexpr auto CAUSEWAY_SV1 = Sv(1, 0x02).put(1, 9, 0x11).put(5, 8, 0x11).put(9, 9, 0x11).item(10, 8, BAG_500).done();
constexpr auto CAUSEWAY_EN0 = enemies({{6, 9, 30}});
constexpr auto CAUSEWAY_EN1 = enemies({{4, 9, 24}, {12, 9, 30}});
constexpr StaticRoom CAUSEWAY_ROOMS[] = {
    room(4, CAUSEWAY_MAPS, 0, CAUSEWAY_SV0.view(), CAUSEWAY_EN0.view(), sides(OUT, to(1, 0))),
    room(4, CAUSEWAY_MAPS, 1, CAUSEWAY_SV1.view(), CAUSEWAY_EN1.view(), sides(to(0, 0), OUT)),
};
constexpr CompiledEntrance CAUSEWAY_ENTRANCES[] = {{0, 60, 34, 2, 0, 0, 0}};

constexpr StaticArea AREAS[] = {
    {"Skyward Stair", STAIR_ROOMS, {}, {}, STAIR_ENTRANCES, {}, {}, 5, 7},
    {"Ember Run", RUN_ROOMS, {}, {}, RUN_ENTRANCES, {}, {}, 0, 0},
    {"Rubble Maze", MAZE_ROOMS, {}, {}, MAZE_ENTRANCES, {}, {}, 3, 5},
    {"Scaddon Pit", PIT_ROOMS, {}, {}, PIT_ENTRANCES, {}, {}, 0, 2},
    {"Crumbling Causeway", CAUSEWAY_ROOMS, {}, {}, CAUSEWAY_ENTRANCES, {}, {}, 4, 6},
};

}  // namespace

std::span<const StaticArea> challenge_rooms() { return AREAS; }

}  // namespace qn_content::built_in
