// Group "vossin_annex": a seven-hall palace wing, entered from the overworld at one end and
// from an existing palace map at the other.
#include "areas.hpp"
#include "build.hpp"

namespace qn_content::built_in {

namespace {

// W is both the area's world and every hall's, and check_area and check_room require it to be in
// the area's side-view set. Because 3 lies in 3 to 5, tracked_pages also counts object 5 above the
// floor row in these halls toward the vossin_annex budget.
constexpr uint8_t W = 3;
constexpr uint8_t MAPS[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
// The far end opens onto the right-hand exit of palace map 14.
constexpr RoomExit BACK = onto(14, 0);

constexpr auto SV0 = Sv(1, 0x01).put(4, 10, 0x12).put(9, 8, 0x13).done();
constexpr auto SV1 = Sv(1, 0x01).put(2, 9, 0x14).item(3, 8, BAG_100).put(11, 9, 0x33).done();
constexpr auto SV2 = Sv(1, 0x02).put(5, 10, 0x11).put(8, 8, 0x11).put(11, 6, 0x11).item(12, 5, RED_JAR).done();
constexpr auto SV3 = Sv(1, 0x02).put(3, 9, 0x35).put(12, 10, 0x12).done();
constexpr auto SV4 = Sv(1, 0x01).put(1, 8, 0x13).item(2, 7, BAG_200).put(9, 10, 0x14).done();
constexpr auto SV5 = Sv(1, 0x03).put(6, 9, 0x15).done();
constexpr auto SV6 = Sv(1, 0x03).put(2, 10, 0x11).put(7, 7, 0x12).item(8, 6, BLUE_JAR).put(13, 10, 0x11).done();
constexpr auto EN0 = enemies({{10, 9, 3}});
constexpr auto EN1 = enemies({{7, 9, 12}, {13, 9, 4}});
constexpr auto EN2 = enemies({{6, 9, 28}});
constexpr auto EN3 = enemies({{8, 9, 24}});
constexpr auto EN4 = enemies({{6, 9, 12}, {12, 9, 3}});
constexpr auto EN5 = enemies({{4, 9, 24}, {11, 9, 24}});
constexpr auto EN6 = enemies({{10, 9, 4}});

constexpr StaticRoom ROOMS[] = {
    room(W, MAPS, 0, SV0.view(), EN0.view(), sides(OUT, to(1, 0))),
    room(W, MAPS, 1, SV1.view(), EN1.view(), sides(to(0, 0), to(2, 0))),
    room(W, MAPS, 2, SV2.view(), EN2.view(), sides(to(1, 0), to(3, 0))),
    room(W, MAPS, 3, SV3.view(), EN3.view(), sides(to(2, 0), to(4, 0))),
    room(W, MAPS, 4, SV4.view(), EN4.view(), sides(to(3, 0), to(5, 0))),
    room(W, MAPS, 5, SV5.view(), EN5.view(), sides(to(4, 0), to(6, 0))),
    room(W, MAPS, 6, SV6.view(), EN6.view(), sides(to(5, 0), BACK)),
};
// slot_of looks this entrance up as "Vossin Annex", entrance 0.
constexpr CompiledEntrance ENTRANCES[] = {{0, 24, 52, 2, 0, 0, 0}};
// find_ziva matches a link on map, door flag and index, and answers with this area's first room id
// plus the link's room. Here that is hall 6, the one that opens onto BACK. door must stay false
// outside the towns table.
constexpr StaticZiva LINKS[] = {{14, false, 3, 6, 0}};

constexpr StaticArea AREAS[] = {
    {"Vossin Annex", ROOMS, {}, {}, ENTRANCES, LINKS, {}, W, 5},
};

}  // namespace

std::span<const StaticArea> vossin_annex() { return AREAS; }

}  // namespace qn_content::built_in
