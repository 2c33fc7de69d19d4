// Group "minigames": two rooms behind doorways of existing towns. The engine spawns and pins
// the gallery's targets itself; the tower's list holds one bouncer per spot, in spot order,
// so that a bouncer's place in the list names its spot.
#include "areas.hpp"
#include "build.hpp"

namespace qn_content::built_in {

namespace {

constexpr uint8_t BOUNCER = 6;

// "Target Gallery": an open hall; the targets' spots reach column 28.
constexpr uint8_t GALLERY_MAPS[] = {0x3B};
constexpr auto GALLERY_SV = Sv(2, 0x00).put(0, 10, 0x11).put(30, 10, 0x11).done();
constexpr auto GALLERY_EN = enemies({});
constexpr StaticRoom GALLERY_ROOMS[] = {
    room(1, GALLERY_MAPS, 0, GALLERY_SV.view(), GALLERY_EN.view(), sides(onto(9, 1), onto(9, 1))),
};
constexpr StaticZiva GALLERY_LINKS[] = {{9, true, 1, 0, 0}};

// "Pogo Tower": three pages of ledges; bouncer spots reach column 36.
constexpr uint8_t TOWER_MAPS[] = {0x36};
constexpr auto TOWER_SV = Sv(3, 0x00).put(10, 10, 0x13).put(24, 10, 0x13).put(40, 10, 0x13).done();
constexpr auto TOWER_EN = enemies({{4, 9, BOUNCER},
                                   {6, 7, BOUNCER},
                                   {8, 5, BOUNCER},
                                   {18, 9, BOUNCER},
                                   {16, 7, BOUNCER},
                                   {14, 5, BOUNCER},
                                   {32, 9, BOUNCER},
                                   {34, 7, BOUNCER},
                                   {36, 5, BOUNCER}});
constexpr StaticRoom TOWER_ROOMS[] = {
    room(2, TOWER_MAPS, 0, TOWER_SV.view(), TOWER_EN.view(), sides(onto(21, 0), onto(21, 0))),
};
constexpr StaticZiva TOWER_LINKS[] = {{21, true, 0, 0, 0}};

constexpr StaticArea AREAS[] = {
    {"Target Gallery", GALLERY_ROOMS, {}, {}, {}, GALLERY_LINKS, {}, 1, 4},
    {"Pogo Tower", TOWER_ROOMS, {}, {}, {}, TOWER_LINKS, {}, 2, 4},
};

}  // namespace

std::span<const StaticArea> minigames() { return AREAS; }

}  // namespace qn_content::built_in
