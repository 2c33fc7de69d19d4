// Seeds for the side-view target: every shipped room's side-view bytes.
#include <string>

#include "fuzz_seeds.hpp"
#include "qn_content/tables.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  for (const qn_content::RoomRef& r : qn_content::rooms(qn_content::all_areas()))
    qn_fuzz::write_seed(dir, "room" + std::to_string(r.id), r.room->sideview);
  return 0;
}
