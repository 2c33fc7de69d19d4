// Seeds for the record target: a record as a recording writes it, and one a hand edited.
#include "fuzz_seeds.hpp"
#include "qn_render/template_dir.hpp"

int main(int argc, char** argv) {
  namespace dir = qn_render::template_dir;
  const std::string out = qn_fuzz::seed_dir(argc, argv);
  dir::Record record;
  record.files["pack.json"] = dir::recorded(qn_util::as_bytes("{}\n"));
  record.files["sheets/page00.png"] = dir::recorded(qn_util::Bytes(300, 1));
  record.files["sheets/page00.c0F-16-27.png"] = dir::recorded(qn_util::Bytes(200, 2));
  qn_fuzz::write_seed(out, "written.json", dir::record_json(record));
  qn_fuzz::write_seed(out, "edited.json",
                      R"({"files": [{"sha1": "da39a3ee5e6b4b0d3255bfef95601890afd80709", "size": 0, "file": "./a"}],)"
                      R"( "version": 1, "format": "qnrs-hdpack-recorded", "note": null})");
  return 0;
}
