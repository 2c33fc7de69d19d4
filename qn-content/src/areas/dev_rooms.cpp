// Group "test_room": small areas that exercise each way into added content — a side-exit
// link, overworld entrances, a palace link and a town with scripted talkers.
#include "areas.hpp"
#include "build.hpp"

namespace qn_content::built_in {

namespace {

// "Test Room": between maps 1 and 2 of the Gilded Palace, over map 1's right-hand exit.
constexpr uint8_t TEST_MAPS[] = {0x3C};
constexpr auto TEST_SV = Sv(1, 0x02).put(2, 10, 0x12).put(6, 8, 0x13).item(7, 7, BAG_500).put(12, 10, 0x11).done();
constexpr auto TEST_EN = enemies({{11, 9, 24}});
constexpr StaticRoom TEST_ROOMS[] = {
    room(5, TEST_MAPS, 0, TEST_SV.view(), TEST_EN.view(), sides(onto(1, 0), onto(2, 0))),
};
constexpr StaticZiva TEST_LINKS[] = {{1, false, 3, 0, 0}};

// "Dev Cave": one cave with two mouths on the western overworld.
constexpr uint8_t CAVE_MAPS[] = {0x19};
constexpr auto CAVE_SV = Sv(1, 0x01).put(4, 9, 0x22).item(5, 8, RED_JAR).put(10, 10, 0x12).done();
constexpr auto CAVE_EN = enemies({{8, 9, 3}, {13, 9, 4}});
constexpr StaticRoom CAVE_ROOMS[] = {
    room(0, CAVE_MAPS, 0, CAVE_SV.view(), CAVE_EN.view(), sides(OUT, OUT)),
};
constexpr CompiledEntrance CAVE_ENTRANCES[] = {
    {0, 40, 20, 0, 0, 0, 0},
    {0, 40, 23, 0, 0, 0, 0},
};
constexpr TileEdit CAVE_EDITS[] = {{0, 39, 20, 0x0B}, {0, 39, 21, 0x0B}, {0, 39, 22, 0x0B}, {0, 39, 23, 0x0B}};

// "Dev Palace": two halls behind the right-hand exit of a palace map.
constexpr uint8_t PALACE_MAPS[] = {0x30, 0x31};
constexpr auto PALACE_SV0 = Sv(1, 0x03).put(3, 9, 0x13).put(9, 7, 0x31).done();
constexpr auto PALACE_EN0 = enemies({{7, 9, 12}});
constexpr auto PALACE_SV1 = Sv(1, 0x03).put(2, 8, 0x14).item(4, 7, BLUE_JAR).put(11, 10, 0x12).done();
constexpr auto PALACE_EN1 = enemies({{10, 9, 24}});
constexpr StaticRoom PALACE_ROOMS[] = {
    room(3, PALACE_MAPS, 0, PALACE_SV0.view(), PALACE_EN0.view(), sides(onto(5, 0), to(1, 0))),
    room(3, PALACE_MAPS, 1, PALACE_SV1.view(), PALACE_EN1.view(), sides(to(0, 0), onto(5, 0))),
};
constexpr StaticZiva PALACE_LINKS[] = {{5, false, 1, 0, 0}};

// "Dev Inn": a hall with four talkers and a back room with the sage. Its scripts live with
// the town scripts; talker i speaks message i.
constexpr uint8_t INN_MAPS[] = {0x19, 0x1B};
constexpr auto INN_SV0 = Sv(1, 0x00).put(1, 9, 0x21).put(14, 9, 0x21).done();
constexpr auto INN_EN0 = enemies({{3, 9, 16}, {6, 9, 23}, {9, 9, 24}, {12, 9, 18}});
constexpr auto INN_SV1 = Sv(1, 0x00).put(5, 9, 0x23).done();
constexpr auto INN_EN1 = enemies({{8, 9, 15}});
constexpr StaticRoom INN_ROOMS[] = {
    room(1, INN_MAPS, 0, INN_SV0.view(), INN_EN0.view(), sides(OUT, OUT), {to(1, 0)}),
    room(1, INN_MAPS, 1, INN_SV1.view(), INN_EN1.view(), sides(to(0, 0), to(0, 0)), {to(0, 0)}),
};
constexpr auto INN_M0 = text::message("WELCOME TO\nOUR INN!");
constexpr auto INN_M1 = text::message("REST HERE,\nTRAVELER.");
constexpr auto INN_M2 = text::message("MAGIC FLOWS\nTHROUGH ME.");
constexpr auto INN_M3 = text::message("THE SAGE IS\nRESTING.");
constexpr auto INN_M4 = text::message("TAKE THIS\nBLESSING.");
constexpr ByteSpan INN_MESSAGES[] = {INN_M0.view(), INN_M1.view(), INN_M2.view(), INN_M3.view(), INN_M4.view()};
constexpr TalkerRecord INN_TALKERS[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 0, 4}};
constexpr CompiledEntrance INN_ENTRANCES[] = {{0, 44, 30, 1, 0, 0, 0}};
constexpr StaticZiva INN_LINKS[] = {{5, true, 0, 0, 0}};

constexpr StaticArea AREAS[] = {
    {"Test Room", TEST_ROOMS, {}, {}, {}, TEST_LINKS, {}, 5, 7},
    {"Dev Cave", CAVE_ROOMS, {}, {}, CAVE_ENTRANCES, {}, CAVE_EDITS, 0, 0},
    {"Dev Palace", PALACE_ROOMS, {}, {}, {}, PALACE_LINKS, {}, 3, 5},
    {"Dev Inn", INN_ROOMS, INN_MESSAGES, INN_TALKERS, INN_ENTRANCES, INN_LINKS, {}, 1, 4},
};

}  // namespace

std::span<const StaticArea> dev_rooms() { return AREAS; }

}  // namespace qn_content::built_in
