#pragma once
// For the seed generators of the fuzz targets: each is a small program that writes valid
// inputs, made with the project's own writers, into the directory given as its argument.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"

namespace qn_fuzz {

inline std::string seed_dir(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "seeds");
    std::exit(2);
  }
  return argv[1];
}

inline void write_seed(const std::string& dir, std::string_view name, qn_util::ByteView bytes) {
  const std::string path = dir + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::exit(1);
  }
}

inline void write_seed(const std::string& dir, std::string_view name, std::string_view text) {
  write_seed(dir, name, qn_util::as_bytes(text));
}

}  // namespace qn_fuzz
