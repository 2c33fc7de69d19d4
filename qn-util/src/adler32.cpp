#include "qn_util/adler32.hpp"

namespace qn_util {

void Adler32::update(ByteView data) {
  constexpr uint32_t kMod = 65521;
  // 5552 is the longest run for which the sums cannot overflow 32 bits before reducing.
  constexpr size_t kRun = 5552;
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    size_t run = n < kRun ? n : kRun;
    n -= run;
    while (run--) {
      a_ += *p++;
      b_ += a_;
    }
    a_ %= kMod;
    b_ %= kMod;
  }
}

uint32_t adler32(ByteView data) {
  Adler32 a;
  a.update(data);
  return a.finish();
}

}  // namespace qn_util
