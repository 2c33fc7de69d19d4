// The archive side of the bk2 reader. Offsets are carried in 64 bits throughout: a local
// offset plus header, name, extra field and compressed size can pass 32 bits, and no sum
// of archive fields may wrap into a plausible position.

#include <zlib.h>

#include <algorithm>

#include "qn_verify/movie_bk2.hpp"
#include "text.hpp"

namespace qn_verify::movie_bk2 {

using qn_util::ByteView;
using qn_util::Bytes;
using qn_util::err;
using Kind = Bk2Error::Kind;

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
// The end record plus the largest comment it can carry.
constexpr uint64_t kEndSearchWindow = kEndRecordSize + 0xFFFF;
constexpr size_t kInflateInputChunk = 32 * 1024;
// DEFLATE cannot expand beyond about 1032:1 (a 258-byte match in two bits), so an entry's
// real output is bounded by its compressed size whatever the directory claims.
constexpr size_t kDeflateMaxRatio = 1032;
constexpr size_t kInflateSlack = 1024;

struct EndRecord {
  uint16_t this_disk;
  uint16_t directory_disk;
  uint16_t entries_here;
  uint16_t entries_total;
  uint32_t directory_size;
  uint32_t directory_offset;
};

qn_util::Result<EndRecord, Bk2Error> read_end_record(ByteView data) {
  if (data.size() < kEndRecordSize) return err(Bk2Error::of(Kind::TooShortForEocd));
  const uint64_t lowest = data.size() - std::min<uint64_t>(data.size(), kEndSearchWindow);
  // Nearest the end first: a comment may itself contain the signature bytes.
  for (uint64_t p = data.size() - kEndRecordSize + 1; p-- > lowest;) {
    const uint8_t* r = data.data() + p;
    if (qn_util::read_u32_le(r) != kEndSignature) continue;
    EndRecord e{qn_util::read_u16_le(r + 4),  qn_util::read_u16_le(r + 6),  qn_util::read_u16_le(r + 8),
                qn_util::read_u16_le(r + 10), qn_util::read_u32_le(r + 12), qn_util::read_u32_le(r + 16)};
    if (e.this_disk != 0 || e.directory_disk != 0) return err(Bk2Error::of(Kind::MultiDisk));
    if (e.entries_here != e.entries_total) return err(Bk2Error::of(Kind::SplitZip));
    // ZIP64 archives say so by saturating these fields; any other value is a plain count,
    // size or offset, whatever its halves look like.
    if (e.entries_total == 0xFFFF || e.directory_size == 0xFFFFFFFF || e.directory_offset == 0xFFFFFFFF)
      return err(Bk2Error::of(Kind::Zip64));
    return e;
  }
  return err(Bk2Error::of(Kind::EocdNotFound));
}

// Reads header fields in order and keeps the first failure, which is the one reported.
struct FieldReader {
  ByteView data;
  std::optional<Bk2Error> error;

  uint16_t u16(uint64_t offset) { return take(u16le(data, offset)); }
  uint32_t u32(uint64_t offset) { return take(u32le(data, offset)); }

 private:
  template <class T>
  T take(qn_util::Result<T, Bk2Error> r) {
    if (r) return *r;
    if (!error) error = std::move(r.error());
    return 0;
  }
};

// Owns a zlib raw-inflate stream for the duration of one entry.
class RawInflater {
 public:
  RawInflater() { ok_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ok_) inflateEnd(&zs_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return zs_; }

 private:
  z_stream zs_{};
  bool ok_ = false;
};

}  // namespace

Bk2Error Bk2Error::of(Kind kind, std::string_view text, uint64_t a, uint64_t b) {
  Bk2Error e;
  e.kind = kind;
  e.text = std::string(text);
  e.a = a;
  e.b = b;
  return e;
}

std::string Bk2Error::reason() const {
  const auto n = [this] { return text::quoted(text); };
  switch (kind) {
    case Kind::TooShortForEocd: return "zip too short for EOCD";
    case Kind::EocdNotFound: return "zip End-of-Central-Directory not found";
    case Kind::MultiDisk: return "multi-disk zip not supported";
    case Kind::SplitZip: return "split zip not supported";
    case Kind::Zip64: return "ZIP64 not supported";
    case Kind::Zip64Entry: return "ZIP64 entry not supported";
    case Kind::TruncatedAt: return "zip truncated at offset " + std::to_string(a);
    case Kind::BadCentralSignature: return "bad central-directory signature at offset " + std::to_string(a);
    case Kind::TruncatedCentralName: return "zip truncated in central-directory name";
    case Kind::Encrypted: return "zip entry " + n() + " is encrypted";
    case Kind::BadLocalSignature: return "bad local-header signature for " + n();
    case Kind::TruncatedEntry: return "zip truncated in " + n();
    case Kind::StoredSizeMismatch: return "Stored entry " + n() + " has csize != usize";
    case Kind::UnsupportedMethod: return "zip entry " + n() + " uses unsupported method " + std::to_string(a);
    case Kind::OverCap:
      return "zip entry " + n() + " claims " + std::to_string(a) + " uncompressed bytes (over the 64 MiB cap)";
    case Kind::Deflate: return "zip entry " + n() + " deflate error: " + detail;
    case Kind::InflatedSize:
      return "zip entry " + n() + " inflated to " + std::to_string(a) + " bytes, directory says " + std::to_string(b);
    case Kind::NoInputLog: return "zip has no Input Log.txt";
    case Kind::InputLogNotUtf8: return "Input Log.txt is not UTF-8: " + detail;
    case Kind::HeaderNotUtf8: return "Header.txt is not UTF-8: " + detail;
    case Kind::PadFieldWidth:
      return "Input Log line " + std::to_string(line) + ": pad field " + n() + " has " + std::to_string(a) +
             " cells, want >= 8";
    case Kind::ConsoleButton:
      return "Input Log line " + std::to_string(line) + ": console button " + n() + " is not modeled";
  }
  return {};
}

std::string Bk2Error::message() const { return "bk2: " + reason(); }

qn_util::Result<uint16_t, Bk2Error> u16le(ByteView data, uint64_t offset) {
  if (data.size() < 2 || offset > data.size() - 2) return err(Bk2Error::of(Kind::TruncatedAt, {}, offset));
  return qn_util::read_u16_le(data.data() + offset);
}

qn_util::Result<uint32_t, Bk2Error> u32le(ByteView data, uint64_t offset) {
  if (data.size() < 4 || offset > data.size() - 4) return err(Bk2Error::of(Kind::TruncatedAt, {}, offset));
  return qn_util::read_u32_le(data.data() + offset);
}

qn_util::Result<std::vector<CentralEntry>, Bk2Error> parse_central(ByteView data) {
  auto end = read_end_record(data);
  if (!end) return err(std::move(end.error()));

  std::vector<CentralEntry> entries;
  // The count is only a claim; every entry needs 46 bytes of the archive.
  entries.reserve(std::min<size_t>(end->entries_total, data.size() / kCentralHeaderSize));
  uint64_t at = end->directory_offset;
  for (uint32_t i = 0; i < end->entries_total; ++i) {
    auto signature = u32le(data, at);
    if (!signature) return err(std::move(signature.error()));
    if (*signature != kCentralSignature) return err(Bk2Error::of(Kind::BadCentralSignature, {}, at));

    FieldReader r{data, std::nullopt};
    const uint16_t flags = r.u16(at + 8);
    const uint16_t method = r.u16(at + 10);
    const uint32_t csize = r.u32(at + 20);
    const uint32_t usize = r.u32(at + 24);
    const uint16_t name_len = r.u16(at + 28);
    const uint16_t extra_len = r.u16(at + 30);
    const uint16_t comment_len = r.u16(at + 32);
    const uint32_t local = r.u32(at + 42);
    if (r.error) return err(std::move(*r.error));

    if (csize == 0xFFFFFFFF || usize == 0xFFFFFFFF || local == 0xFFFFFFFF)
      return err(Bk2Error::of(Kind::Zip64Entry));
    const uint64_t name_at = at + kCentralHeaderSize;
    if (name_at + name_len > data.size()) return err(Bk2Error::of(Kind::TruncatedCentralName));

    CentralEntry entry;
    entry.name = text::utf8_lossy(data.subspan(name_at, name_len));
    entry.csize = csize;
    entry.usize = usize;
    entry.local_offset = local;
    entry.method = method;
    entry.encrypted = (flags & 1) != 0;
    entries.push_back(std::move(entry));
    at = name_at + name_len + extra_len + comment_len;
  }
  return entries;
}

qn_util::Result<Bytes, Bk2Error> extract(ByteView data, const CentralEntry& entry) {
  if (entry.encrypted) return err(Bk2Error::of(Kind::Encrypted, entry.name));
  const uint64_t local = entry.local_offset;
  auto signature = u32le(data, local);
  if (!signature) return err(std::move(signature.error()));
  if (*signature != kLocalSignature) return err(Bk2Error::of(Kind::BadLocalSignature, entry.name));
  auto name_len = u16le(data, local + 26);
  if (!name_len) return err(std::move(name_len.error()));
  auto extra_len = u16le(data, local + 28);
  if (!extra_len) return err(std::move(extra_len.error()));

  // Sizes and method come from the central directory, so data-descriptor entries (whose
  // local header holds zeros) read like any other.
  const uint64_t start = local + kLocalHeaderSize + *name_len + *extra_len;
  if (start + entry.csize > data.size()) return err(Bk2Error::of(Kind::TruncatedEntry, entry.name));
  const ByteView stored = data.subspan(start, entry.csize);

  switch (entry.method) {
    case 0:
      if (entry.csize != entry.usize) return err(Bk2Error::of(Kind::StoredSizeMismatch, entry.name));
      return Bytes(stored.begin(), stored.end());
    case 8:
      return inflate(stored, entry.usize, entry.name);
    default:
      return err(Bk2Error::of(Kind::UnsupportedMethod, entry.name, entry.method));
  }
}

qn_util::Result<Bytes, Bk2Error> inflate(ByteView compressed, uint32_t usize, std::string_view name) {
  if (usize > INFLATE_CAP) return err(Bk2Error::of(Kind::OverCap, name, usize));
  const auto deflate_error = [name](const char* what) {
    Bk2Error e = Bk2Error::of(Kind::Deflate, name);
    e.detail = what;
    return e;
  };

  RawInflater inflater;
  if (!inflater.ok()) return err(deflate_error("out of memory"));
  z_stream& zs = inflater.stream();

  // One byte past the promise is enough to tell a long stream from a right one, and keeps
  // a lying directory from driving the output further.
  const size_t limit = size_t{usize} + 1;
  // Sized once for an honest entry; a lying one gets no more than its stream could fill.
  Bytes out(std::min(limit, compressed.size() * kDeflateMaxRatio + kInflateSlack));
  size_t produced = 0;
  size_t fed = 0;
  while (produced < limit) {
    if (zs.avail_in == 0 && fed < compressed.size()) {
      const size_t chunk = std::min(kInflateInputChunk, compressed.size() - fed);
      zs.next_in = const_cast<Bytef*>(compressed.data() + fed);
      zs.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    if (produced == out.size()) out.resize(std::min(limit, out.size() * 2));
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    const int rc = ::inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // There was always room for output, so a lack of progress means the input ran out.
    if (rc == Z_BUF_ERROR) return err(deflate_error("incomplete deflate stream"));
    if (rc == Z_MEM_ERROR) return err(deflate_error("out of memory"));
    return err(deflate_error("corrupt deflate stream"));
  }
  if (produced != usize) return err(Bk2Error::of(Kind::InflatedSize, name, produced, usize));
  out.resize(produced);
  return out;
}

}  // namespace qn_verify::movie_bk2
