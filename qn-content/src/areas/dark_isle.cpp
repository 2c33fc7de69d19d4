// Group "dark_isle": an island raised off the eastern shore, with caves running under it, a
// town of seven talkers and a ten-hall spire.
#include "areas.hpp"
#include "build.hpp"

namespace qn_content::built_in {

namespace {

// "Dark Isle Caves": four caves joining the island's two mouths.
constexpr uint8_t CAVE_MAPS[] = {0x16, 0x1B, 0x20, 0x2B};
// Each room's bytes start with the four-byte header from Sv(1, 0x01) (one page, floor 0x01), then
// two bytes per put. For put(4, 10, 0x12) from running column 0 the position byte is 10 << 4 | 4 =
// 0xA4, and the running column becomes 4. So put(10, 8, 0x12) gives 8 << 4 | 6 = 0x86. done() then
// writes the total, 8, into byte 0.
constexpr auto CAVE_SV0 = Sv(1, 0x01).put(4, 10, 0x12).put(10, 8, 0x12).done();
// An item adds a position byte, then 15 and the item code. Here that is 4 - 3 = 1 past the running
// column, so 0x71, 15, RED_JAR. Columns rise in every cave, so no page skip is ever written.
constexpr auto CAVE_SV1 = Sv(1, 0x02).put(3, 8, 0x13).item(4, 7, RED_JAR).put(11, 10, 0x11).done();
constexpr auto CAVE_SV2 = Sv(1, 0x01).put(6, 9, 0x14).done();
constexpr auto CAVE_SV3 = Sv(1, 0x03).put(2, 10, 0x11).put(8, 8, 0x12).item(9, 7, BAG_200).done();
// Each foe packs into two bytes after a count byte. {7, 9, 3} gives (9 - 2) << 4 | 7 = 0x77, then
// 0 << 6 | 3 = 0x03, so this list's count byte is 5.
constexpr auto CAVE_EN0 = enemies({{7, 9, 3}, {13, 9, 6}});
constexpr auto CAVE_EN1 = enemies({{9, 9, 26}});
constexpr auto CAVE_EN2 = enemies({{4, 9, 20}, {12, 9, 4}});
constexpr auto CAVE_EN3 = enemies({{12, 9, 27}});
// The caves form a chain: each room's left exit leads to the room before and its right exit to the
// room after. raw_code turns to(1, 0) into CAVE_MAPS[1] << 2 | 0 = 0x6C.
constexpr StaticRoom CAVE_ROOMS[] = {
    room(0, CAVE_MAPS, 0, CAVE_SV0.view(), CAVE_EN0.view(), sides(OUT, to(1, 0))),
    room(0, CAVE_MAPS, 1, CAVE_SV1.view(), CAVE_EN1.view(), sides(to(0, 0), to(2, 0))),
    room(0, CAVE_MAPS, 2, CAVE_SV2.view(), CAVE_EN2.view(), sides(to(1, 0), to(3, 0))),
    room(0, CAVE_MAPS, 3, CAVE_SV3.view(), CAVE_EN3.view(), sides(to(2, 0), OUT)),
};
// The first three values of the two entrances match opposite corners of the patch in CAVE_EDITS.
constexpr CompiledEntrance CAVE_ENTRANCES[] = {
    {2, 50, 58, 0, 0, 0, 0},
    {2, 52, 60, 0, 0, 3, 0},
};
// The island: a three-by-three patch of land raised out of the sea.
constexpr TileEdit CAVE_EDITS[] = {
    {2, 50, 58, 0x04}, {2, 50, 59, 0x04}, {2, 50, 60, 0x04}, {2, 51, 58, 0x04}, {2, 51, 59, 0x05},
    {2, 51, 60, 0x04}, {2, 52, 58, 0x04}, {2, 52, 59, 0x04}, {2, 52, 60, 0x04},
};

// "Grimhollow": a town of five houses in a row.
constexpr uint8_t TOWN_W = 2;
// These numbers reappear in other groups, but room() stores each room's world beside its map.
constexpr uint8_t TOWN_MAPS[] = {0x19, 0x1B, 0x36, 0x3B, 0x3D};
constexpr auto TOWN_SV0 = Sv(1, 0x00).put(2, 9, 0x21).put(12, 9, 0x21).done();
constexpr auto TOWN_SV1 = Sv(1, 0x00).put(7, 9, 0x22).done();
constexpr auto TOWN_SV2 = Sv(1, 0x00).put(1, 9, 0x21).put(13, 9, 0x21).done();
constexpr auto TOWN_SV3 = Sv(1, 0x00).put(5, 9, 0x23).done();
constexpr auto TOWN_SV4 = Sv(1, 0x00).put(10, 9, 0x21).done();
// With no script, default_kind makes every talker here Plain, since no type is 15, 23 or 24.
constexpr auto TOWN_EN0 = enemies({{5, 9, 17}, {9, 9, 19}});
constexpr auto TOWN_EN1 = enemies({{4, 9, 16}});
constexpr auto TOWN_EN2 = enemies({{5, 9, 18}, {10, 9, 22}});
constexpr auto TOWN_EN3 = enemies({{10, 9, 21}});
constexpr auto TOWN_EN4 = enemies({{6, 9, 20}});
constexpr StaticRoom TOWN_ROOMS[] = {
    room(TOWN_W, TOWN_MAPS, 0, TOWN_SV0.view(), TOWN_EN0.view(), sides(OUT, to(1, 0))),
    room(TOWN_W, TOWN_MAPS, 1, TOWN_SV1.view(), TOWN_EN1.view(), sides(to(0, 0), to(2, 0))),
    room(TOWN_W, TOWN_MAPS, 2, TOWN_SV2.view(), TOWN_EN2.view(), sides(to(1, 0), to(3, 0))),
    room(TOWN_W, TOWN_MAPS, 3, TOWN_SV3.view(), TOWN_EN3.view(), sides(to(2, 0), to(4, 0))),
    room(TOWN_W, TOWN_MAPS, 4, TOWN_SV4.view(), TOWN_EN4.view(), sides(to(3, 0), OUT)),
};
// message<64> holds at most 63 glyphs plus GLYPH_END. Each line feed becomes GLYPH_LINE_BREAK. A
// longer text, or a character outside glyph() such as an apostrophe, stops the build.
constexpr auto TOWN_M0 = text::message("GRIMHOLLOW\nSLEEPS IN\nTHE DARK\nISLE MISTS.");
constexpr auto TOWN_M1 = text::message("THE SPIRE\nTO THE EAST\nHAS TEN\nDARK HALLS.");
constexpr auto TOWN_M2 = text::message("OUR WELL\nRAN DRY\nWHEN THE\nCAVES WOKE.");
constexpr auto TOWN_M3 = text::message("DO NOT\nTRUST THE\nFLOOR IN\nTHE CAVES.");
constexpr auto TOWN_M4 = text::message("A TRADER\nCAME BY\nBOAT, BUT\nNEVER LEFT.");
constexpr auto TOWN_M5 = text::message("THE MISTS\nHIDE MORE\nTHAN ROCK\nAND WATER.");
constexpr auto TOWN_M6 = text::message("REST NOW.\nTHE NIGHT\nIS LONG ON\nDARK ISLE.");
// Kept in the order that the talker records' third values index.
constexpr ByteSpan TOWN_MESSAGES[] = {TOWN_M0.view(), TOWN_M1.view(), TOWN_M2.view(), TOWN_M3.view(),
                                      TOWN_M4.view(), TOWN_M5.view(), TOWN_M6.view()};
// The first two values follow the rooms' enemy lists, which hold two, one, two, one and one foes.
// So every foe in the town gets exactly one record.
constexpr TalkerRecord TOWN_TALKERS[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {2, 0, 3}, {2, 1, 4}, {3, 0, 5}, {4, 0, 6}};
constexpr CompiledEntrance TOWN_ENTRANCES[] = {{2, 49, 62, 1, 0, 0, 0}};

// "Thornspire": ten halls climbing the island's spire.
constexpr uint8_t SPIRE_W = 4;
// Each hall is one page, and its columns rise, so every position byte fits without a page skip.
constexpr uint8_t SPIRE_MAPS[] = {0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E};
constexpr auto SPIRE_SV0 = Sv(1, 0x01).put(3, 10, 0x11).put(8, 8, 0x12).done();
// Where a hall has an item, it stands one row above and one column right of the ledge just placed.
constexpr auto SPIRE_SV1 = Sv(1, 0x02).put(2, 9, 0x13).item(3, 8, BAG_100).put(10, 10, 0x12).done();
constexpr auto SPIRE_SV2 = Sv(1, 0x01).put(5, 7, 0x13).put(12, 9, 0x11).done();
constexpr auto SPIRE_SV3 = Sv(1, 0x03).put(1, 10, 0x12).put(7, 8, 0x11).item(8, 7, RED_JAR).done();
constexpr auto SPIRE_SV4 = Sv(1, 0x02).put(4, 9, 0x14).done();
constexpr auto SPIRE_SV5 = Sv(1, 0x01).put(2, 8, 0x12).item(3, 7, BAG_200).put(11, 10, 0x11).done();
constexpr auto SPIRE_SV6 = Sv(1, 0x03).put(6, 9, 0x12).put(12, 7, 0x11).done();
constexpr auto SPIRE_SV7 = Sv(1, 0x02).put(3, 10, 0x11).put(9, 8, 0x12).item(10, 7, BLUE_JAR).done();
constexpr auto SPIRE_SV8 = Sv(1, 0x01).put(5, 9, 0x13).done();
constexpr auto SPIRE_SV9 = Sv(1, 0x03).put(2, 10, 0x11).put(6, 8, 0x13).item(7, 7, BAG_500).done();
constexpr auto SPIRE_EN0 = enemies({{11, 9, 3}});
constexpr auto SPIRE_EN1 = enemies({{7, 9, 12}});
constexpr auto SPIRE_EN2 = enemies({{9, 9, 30}});
constexpr auto SPIRE_EN3 = enemies({{12, 9, 24}});
constexpr auto SPIRE_EN4 = enemies({{10, 9, 4}, {13, 9, 12}});
constexpr auto SPIRE_EN5 = enemies({{7, 9, 30}});
constexpr auto SPIRE_EN6 = enemies({{3, 9, 24}});
constexpr auto SPIRE_EN7 = enemies({{13, 9, 3}});
constexpr auto SPIRE_EN8 = enemies({{10, 9, 24}, {13, 9, 30}});
constexpr auto SPIRE_EN9 = enemies({{12, 9, 24}});
// Built like the caves: a ten-room chain whose only ways out are room 0's left edge and room 9's
// right edge.
constexpr StaticRoom SPIRE_ROOMS[] = {
    room(SPIRE_W, SPIRE_MAPS, 0, SPIRE_SV0.view(), SPIRE_EN0.view(), sides(OUT, to(1, 0))),
    room(SPIRE_W, SPIRE_MAPS, 1, SPIRE_SV1.view(), SPIRE_EN1.view(), sides(to(0, 0), to(2, 0))),
    room(SPIRE_W, SPIRE_MAPS, 2, SPIRE_SV2.view(), SPIRE_EN2.view(), sides(to(1, 0), to(3, 0))),
    room(SPIRE_W, SPIRE_MAPS, 3, SPIRE_SV3.view(), SPIRE_EN3.view(), sides(to(2, 0), to(4, 0))),
    room(SPIRE_W, SPIRE_MAPS, 4, SPIRE_SV4.view(), SPIRE_EN4.view(), sides(to(3, 0), to(5, 0))),
    room(SPIRE_W, SPIRE_MAPS, 5, SPIRE_SV5.view(), SPIRE_EN5.view(), sides(to(4, 0), to(6, 0))),
    room(SPIRE_W, SPIRE_MAPS, 6, SPIRE_SV6.view(), SPIRE_EN6.view(), sides(to(5, 0), to(7, 0))),
    room(SPIRE_W, SPIRE_MAPS, 7, SPIRE_SV7.view(), SPIRE_EN7.view(), sides(to(6, 0), to(8, 0))),
    room(SPIRE_W, SPIRE_MAPS, 8, SPIRE_SV8.view(), SPIRE_EN8.view(), sides(to(7, 0), to(9, 0))),
    room(SPIRE_W, SPIRE_MAPS, 9, SPIRE_SV9.view(), SPIRE_EN9.view(), sides(to(8, 0), OUT)),
};
constexpr CompiledEntrance SPIRE_ENTRANCES[] = {{2, 48, 59, 2, 0, 0, 0}};

// The eighth value repeats the world that the area's rooms were built with: 0, TOWN_W and SPIRE_W.
constexpr StaticArea AREAS[] = {
    {"Dark Isle Caves", CAVE_ROOMS, {}, {}, CAVE_ENTRANCES, {}, CAVE_EDITS, 0, 2},
    {"Grimhollow", TOWN_ROOMS, TOWN_MESSAGES, TOWN_TALKERS, TOWN_ENTRANCES, {}, {}, TOWN_W, 4},
    {"Thornspire", SPIRE_ROOMS, {}, {}, SPIRE_ENTRANCES, {}, {}, SPIRE_W, 6},
};

}  // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const StaticArea> dark_isle() { return AREAS; }

}  // namespace qn_content::built_in
