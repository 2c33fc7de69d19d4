#include "qn_net/local_inputs.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "qn_net/wire.hpp"

namespace {

using qn_net::input::LocalInputs;
using qn_net::input::RELIABLE_COPY_MS;
using qn_net::transport::Channel;
using qn_net::transport::PacketList;
using qn_net::wire::Inputs;

struct Sent {
  Channel channel;
  Inputs inputs;
};

// What one queue call put out, decoded.
std::vector<Sent> queued(LocalInputs& l, uint32_t remote_end, uint64_t now, bool resend = false) {
  PacketList out;
  (void)l.queue(remote_end, now, resend, out);
  std::vector<Sent> sent;
  for (size_t i = 0; i < out.size(); ++i) {
    auto m = qn_net::wire::decode(qn_util::ByteView(out[i].bytes));
    EXPECT_TRUE(bool(m));
    if (m) sent.push_back({out[i].channel, std::get<Inputs>(*m)});
  }
  return sent;
}

// The delay's frames are known and acknowledged from the start; only the next frame latches,
// and the window waits from the latch that opened it.
TEST(LocalInputs, LatchesOnlyTheNextFrameAfterTheDelay) {
  LocalInputs l;
  l.begin(2, 100);
  EXPECT_EQ(l.log.get(1), 0);
  EXPECT_EQ(l.unacked, 2u);
  EXPECT_TRUE(queued(l, 0, 100).empty());  // nothing outstanding, nothing owed
  EXPECT_FALSE(l.latch(3, 0x80, 150));     // a gap
  EXPECT_TRUE(l.latch(2, 0x80, 150));
  EXPECT_FALSE(l.latch(2, 0x40, 160));     // a frame latches once
  EXPECT_EQ(l.oldest_unacked_since, 150u);
  EXPECT_TRUE(l.latch(3, 0x40, 170));
  EXPECT_EQ(l.oldest_unacked_since, 150u);  // still the first unacknowledged frame's
}

// The window goes out unreliably every time; a reliable copy once it has waited long enough
// (or on request) and no copy went out within that time; an ack past what was sent is clamped.
TEST(LocalInputs, QueuesTheWindowWithReliableCopiesSpacedOut) {
  LocalInputs l;
  l.begin(1, 0);
  ASSERT_TRUE(l.latch(1, 0x11, 0));
  ASSERT_TRUE(l.latch(2, 0x22, 0));

  auto sent = queued(l, 5, RELIABLE_COPY_MS - 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, Channel::Unreliable);
  EXPECT_EQ(sent[0].inputs, (Inputs{5, 1, {0x11, 0x22}}));

  sent = queued(l, 5, RELIABLE_COPY_MS);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].channel, Channel::Reliable);
  EXPECT_EQ(sent[1].inputs, sent[0].inputs);
  EXPECT_EQ(queued(l, 5, RELIABLE_COPY_MS + 1, true).size(), 1u);  // copied too recently
  EXPECT_EQ(queued(l, 5, 2 * RELIABLE_COPY_MS, true).size(), 2u);

  l.acknowledged(99, false, 500);
  EXPECT_EQ(l.unacked, 3u);
  EXPECT_EQ(l.oldest_unacked_since, 500u);

  // A fresh window is not overdue yet; a resend request copies it all the same.
  ASSERT_TRUE(l.latch(3, 0x33, 500));
  EXPECT_EQ(queued(l, 5, 600).size(), 1u);
  sent = queued(l, 5, 600, true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].inputs, (Inputs{5, 3, {0x33}}));
}

// A backlog longer than one message holds (the input delay plus a full prediction window of
// the rollback session is 33 frames) goes out as its first MAX_INPUTS pads, the rest once the
// peer acknowledged those.
TEST(LocalInputs, ABacklogOverOneMessageSendsItsFirstPadsOnly) {
  using qn_net::wire::MAX_INPUTS;
  for (const uint32_t backlog : {uint32_t{MAX_INPUTS}, uint32_t{MAX_INPUTS} + 1, uint32_t{40}}) {
    SCOPED_TRACE(backlog);
    LocalInputs l;
    l.begin(3, 0);
    for (uint32_t f = 3; f < 3 + backlog; ++f) ASSERT_TRUE(l.latch(f, static_cast<uint8_t>(f * 7), 0));
    auto sent = queued(l, 0, 0);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].inputs.first, 3u);
    ASSERT_EQ(sent[0].inputs.pads.size(), MAX_INPUTS);
    for (uint32_t k = 0; k < MAX_INPUTS; ++k) EXPECT_EQ(sent[0].inputs.pads[k], static_cast<uint8_t>((3 + k) * 7));

    l.acknowledged(3 + MAX_INPUTS, false, 0);
    sent = queued(l, 0, 0);
    if (backlog == MAX_INPUTS) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].inputs.first, 3 + MAX_INPUTS);
    EXPECT_EQ(sent[0].inputs.pads.size(), backlog - MAX_INPUTS);
  }
}

// With nothing outstanding, a bare ack goes out when the remote end moved or pads came in.
TEST(LocalInputs, SendsABareAckOnlyWhenOwed) {
  LocalInputs l;
  l.begin(0, 0);
  EXPECT_TRUE(queued(l, 0, 10).empty());
  auto sent = queued(l, 4, 10);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].inputs, (Inputs{4, 0, {}}));
  EXPECT_TRUE(queued(l, 4, 20).empty());
  l.acknowledged(0, true, 30);
  EXPECT_EQ(queued(l, 4, 30).size(), 1u);
  EXPECT_TRUE(queued(l, 4, 40).empty());
}

}  // namespace
