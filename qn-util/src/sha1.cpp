/*
 * Computes SHA-1 digests incrementally: update gathers input into 64-byte blocks, block mixes each
 * block into the five-word state h_, and finish pads the message, appends its bit length and
 * writes the state out big-endian. The sha1 helper runs one update and finish on a fresh hasher.
 */
#include "qn_util/sha1.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qn_util {

void Sha1::block(const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = read_u32_be(p + 4 * i);
  // Expands the 16 message words to 80 per the SHA-1 schedule.
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  }
  // Adding the round results back into h_ chains this block onto all earlier ones.
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha1::update(ByteView data) {
  // An empty view may carry a null pointer, which memcpy must never see.
  if (data.empty()) return;
  const uint8_t* p = data.data();
  size_t n = data.size();
  total_ += n;
  // A partial block left by an earlier call is topped up first, keeping blocks in input order.
  if (buf_len_ > 0) {
    const size_t take = std::min(n, 64 - buf_len_);
    std::memcpy(buf_.data() + buf_len_, p, take);
    buf_len_ += take;
    p += take;
    n -= take;
    if (buf_len_ < 64) return;
    block(buf_.data());
    buf_len_ = 0;
  }
  for (; n >= 64; p += 64, n -= 64) block(p);
  if (n > 0) std::memcpy(buf_.data(), p, n);
  buf_len_ = n;
}

Sha1Digest Sha1::finish() {
  // Taken before the padding goes through update, which also raises total_.
  const uint64_t bits = total_ * 8;
  uint8_t pad[72] = {0x80};
  // With buf_len_ 10, pad_len is 46 and 64 bytes result; with 60, pad_len is 60 and 128 bytes make
  // two blocks; the 72-byte array fits the largest case, 64 plus 8.
  const size_t pad_len = (buf_len_ < 56 ? 56 : 120) - buf_len_;
  for (int i = 0; i < 8; ++i) pad[pad_len + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update({pad, pad_len + 8});
  Sha1Digest out;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(h_[static_cast<size_t>(i)] >> (24 - 8 * j));
  return out;
}

Sha1Digest sha1(ByteView data) {
  Sha1 s;
  s.update(data);
  return s.finish();
}

}  // namespace qn_util
