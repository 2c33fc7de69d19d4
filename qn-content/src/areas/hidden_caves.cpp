// Group "hidden_caves": caves of the lower world, holding four heart and four magic
// container pieces between them (four of a kind make one container) and one bag.
#include "areas.hpp"
#include "build.hpp"

namespace qn_content::built_in {

namespace {

// "Lakeside Hollow"
constexpr uint8_t LAKE_MAPS[] = {0x1B};
// validate() requires the first byte of this side-view to equal its whole length and be at least
// 4, so adding or dropping a put() or item() must keep that true. Each page on which tracked_pages
// finds an item object costs one unit of the hidden_caves group budget.
constexpr auto LAKE_SV = Sv(1, 0x01).put(3, 10, 0x12).put(8, 7, 0x12).item(9, 6, HEART_PIECE).done();
// check_room rejects an enemy list whose first byte is even, differs from the list's length, or
// whose length passes 64.
constexpr auto LAKE_EN = enemies({{5, 9, 3}, {12, 9, 6}});
constexpr StaticRoom LAKE_ROOMS[] = {
    room(0, LAKE_MAPS, 0, LAKE_SV.view(), LAKE_EN.view(), sides(OUT, OUT)),
};
// check_area rejects an entrance whose room is not below the area's room count or whose page is
// above 3. slot_of finds this cave by its name and entrance index 0 in SLOT_TABLE, so renaming the
// area here needs the same change there.
constexpr CompiledEntrance LAKE_ENTRANCES[] = {{0, 33, 41, 0, 0, 0, 0}};

// "Sandcrawl Burrow"
constexpr uint8_t SAND_MAPS[] = {0x11, 0x12};
constexpr auto SAND_SV0 = Sv(1, 0x02).put(4, 9, 0x13).item(5, 8, MAGIC_PIECE).put(12, 10, 0x11).done();
constexpr auto SAND_SV1 = Sv(1, 0x02).put(2, 10, 0x11).put(7, 8, 0x13).item(13, 11, HEART_PIECE).done();
constexpr auto SAND_EN0 = enemies({{9, 9, 20}});
constexpr auto SAND_EN1 = enemies({{5, 9, 20}, {11, 9, 4}});
// The two rooms name each other with to(). check_room rejects any room exit whose room is not
// below this area's room count or whose page passes 3.
constexpr StaticRoom SAND_ROOMS[] = {
    room(0, SAND_MAPS, 0, SAND_SV0.view(), SAND_EN0.view(), sides(OUT, to(1, 0))),
    room(0, SAND_MAPS, 1, SAND_SV1.view(), SAND_EN1.view(), sides(to(0, 0), OUT)),
};
constexpr CompiledEntrance SAND_ENTRANCES[] = {{2, 47, 27, 0, 0, 0, 0}};

// "Reed Grotto"
constexpr uint8_t REED_MAPS[] = {0x15};
constexpr auto REED_SV = Sv(1, 0x03).put(2, 9, 0x11).put(6, 7, 0x11).item(7, 6, MAGIC_PIECE).put(11, 9, 0x12).done();
constexpr auto REED_EN = enemies({{10, 9, 21}});
constexpr StaticRoom REED_ROOMS[] = {
    room(0, REED_MAPS, 0, REED_SV.view(), REED_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance REED_ENTRANCES[] = {{2, 38, 55, 0, 0, 0, 0}};

// "Ember Niche"
constexpr uint8_t NICHE_MAPS[] = {0x1F};
constexpr auto NICHE_SV = Sv(1, 0x01).put(5, 10, 0x14).item(6, 9, HEART_PIECE).done();
constexpr auto NICHE_EN = enemies({{11, 9, 7}});
constexpr StaticRoom NICHE_ROOMS[] = {
    room(0, NICHE_MAPS, 0, NICHE_SV.view(), NICHE_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance NICHE_ENTRANCES[] = {{1, 21, 14, 0, 0, 0, 0}};

// "Tidepool Cave"
constexpr uint8_t TIDE_MAPS[] = {0x2A};
constexpr auto TIDE_SV = Sv(1, 0x02).put(3, 9, 0x12).item(4, 8, MAGIC_PIECE).put(10, 8, 0x12).done();
constexpr auto TIDE_EN = enemies({{8, 9, 6}, {13, 9, 3}});
constexpr StaticRoom TIDE_ROOMS[] = {
    room(0, TIDE_MAPS, 0, TIDE_SV.view(), TIDE_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance TIDE_ENTRANCES[] = {{3, 16, 36, 0, 0, 0, 0}};

// "Old Barrow": three burial chambers in a row.
constexpr uint8_t BARROW_MAPS[] = {0x20, 0x25, 0x31};
constexpr auto BARROW_SV0 = Sv(1, 0x01).put(6, 9, 0x12).item(7, 8, BAG_100).done();
constexpr auto BARROW_SV1 = Sv(1, 0x02).put(2, 10, 0x11).put(9, 8, 0x11).item(10, 7, HEART_PIECE).done();
constexpr auto BARROW_SV2 = Sv(1, 0x03).put(4, 9, 0x14).item(12, 11, MAGIC_PIECE).done();
constexpr auto BARROW_EN0 = enemies({{11, 9, 5}});
constexpr auto BARROW_EN1 = enemies({{5, 9, 5}, {13, 9, 4}});
constexpr auto BARROW_EN2 = enemies({{8, 9, 7}});
// The three chambers form a chain, each to() naming a neighbour's index, so inserting a chamber
// means renumbering the links after it.
constexpr StaticRoom BARROW_ROOMS[] = {
    room(0, BARROW_MAPS, 0, BARROW_SV0.view(), BARROW_EN0.view(), sides(OUT, to(1, 0))),
    room(0, BARROW_MAPS, 1, BARROW_SV1.view(), BARROW_EN1.view(), sides(to(0, 0), to(2, 0))),
    room(0, BARROW_MAPS, 2, BARROW_SV2.view(), BARROW_EN2.view(), sides(to(1, 0), OUT)),
};
constexpr CompiledEntrance BARROW_ENTRANCES[] = {{0, 57, 6, 0, 0, 0, 0}};

// Area order here sets room ids: room_id and room() count rooms through the groups and their areas
// in table order, so moving an area shifts the id of every room after it.
constexpr StaticArea AREAS[] = {
    {"Lakeside Hollow", LAKE_ROOMS, {}, {}, LAKE_ENTRANCES, {}, {}, 0, 0},
    {"Sandcrawl Burrow", SAND_ROOMS, {}, {}, SAND_ENTRANCES, {}, {}, 0, 2},
    {"Reed Grotto", REED_ROOMS, {}, {}, REED_ENTRANCES, {}, {}, 0, 2},
    {"Ember Niche", NICHE_ROOMS, {}, {}, NICHE_ENTRANCES, {}, {}, 0, 1},
    {"Tidepool Cave", TIDE_ROOMS, {}, {}, TIDE_ENTRANCES, {}, {}, 0, 3},
    {"Old Barrow", BARROW_ROOMS, {}, {}, BARROW_ENTRANCES, {}, {}, 0, 0},
};

}  // namespace

std::span<const StaticArea> hidden_caves() { return AREAS; }

}  // namespace qn_content::built_in
