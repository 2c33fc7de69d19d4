#include "qn_rando/request.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <forward_list>
#include <iostream>
#include <sys/stat.h>

#include "qn_util/fs.hpp"

namespace qn_rando::request {

namespace {

using qn_util::err;

// The whole file, refused before reading when larger than the cap.
qn_util::Result<qn_util::Bytes, std::string> read_capped(const std::string& path, size_t cap) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return err(std::string(std::strerror(errno)));
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return err(std::string(std::strerror(EISDIR)));
  }
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > cap) {
    std::fclose(f);
    return err(std::string("file too large"));
  }
  qn_util::Bytes out;
  uint8_t buf[65536];
  size_t n = 0;
  // Read to the end rather than trusting the size: the file may have grown since.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > cap) {
      std::fclose(f);
      return err(std::string("file too large"));
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return err(std::string(std::strerror(EIO)));
  return out;
}

qn_util::Result<Output, std::string> finish(const RandoSpec& spec, RandoResult<Output> result, std::ostream& diag) {
  if (!result) return err("randomizer: " + result.error().message());
  if (spec.spoiler) {
    auto written = qn_util::write_file_atomic(*spec.spoiler, qn_util::as_bytes(result->spoiler));
    if (written)
      diag << "randomizer: spoiler written to " << *spec.spoiler << "\n";
    else
      diag << "randomizer: could not write spoiler " << *spec.spoiler << ": " << written.error().message() << "\n";
  }
  return std::move(*result);
}

}  // namespace

qn_util::Result<std::optional<RandoSpec>, std::string> RandoSpec::from_cli(std::optional<std::string_view> seed,
                                                                          std::optional<std::string_view> flag_string,
                                                                          std::optional<std::string_view> spoiler,
                                                                          std::optional<std::string_view> sprite_ips) {
  if (!seed && !flag_string && !sprite_ips) {
    if (spoiler) return err(std::string("--rando-spoiler needs --seed and/or --rando-flags"));
    return std::optional<RandoSpec>{};
  }
  RandoSpec spec;
  if (seed) spec.seed = *seed;
  if (spoiler) spec.spoiler = std::string(*spoiler);
  if (flag_string) {
    auto parsed = flags::Flags::from_flag_string(*flag_string);
    if (!parsed) return err("--rando-flags: " + parsed.error().message());
    spec.flags = *parsed;
  }
  if (sprite_ips) {
    auto bytes = read_capped(std::string(*sprite_ips), MAX_SPRITE_IPS_BYTES);
    if (!bytes) return err("--sprite-ips " + std::string(*sprite_ips) + ": " + bytes.error());
    spec.sprite_ips = std::move(*bytes);
  }
  return std::optional<RandoSpec>(std::move(spec));
}

qn_util::Result<Output, std::string> RandoSpec::run(qn_util::ByteView body) const { return run(body, std::cerr); }

qn_util::Result<Output, std::string> RandoSpec::run(qn_util::ByteView body, std::ostream& diag) const {
  return finish(*this, randomize_with(body, seed, flags, sprite_ips), diag);
}

qn_util::Result<Output, std::string> RandoSpec::run_unverified(qn_util::ByteView body, std::ostream& diag) const {
  return finish(*this, randomize_unverified(body, seed, flags, sprite_ips), diag);
}

const RandoSpec& RandoSpec::leak(RandoSpec spec) {
  static std::forward_list<RandoSpec> kept;  // never freed: the references live as long as the process
  kept.push_front(std::move(spec));
  return kept.front();
}

std::string sram_file_name(std::optional<std::string_view> tag, bool coop) {
  std::string name = coop ? "sram-coop" : "sram";
  if (tag) name += "-" + std::string(*tag);
  return name + ".sav";
}

}  // namespace qn_rando::request
