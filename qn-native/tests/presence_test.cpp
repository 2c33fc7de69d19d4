// The presence record from RAM, and the worker's rhythm against a scripted client, clock
// and sleep: collapsing, skipping, the error line once per run of failures, and its end.
#include <deque>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "qn_core/routines/ram_map.hpp"
#include "qn_native/presence/presence.hpp"

namespace {

using namespace qn_native::presence;

// One row per RAM state: the six bytes written at their ram_map addresses, then the expected
// details, state text and party size.
struct RamCase {
  uint8_t world, region, attack, magic, life, lives;
  bool coop;
  const char* details;
  const char* state;
  int32_t party;
};

TEST(Presence, FromRamReadsTheWorldRegionLevelsAndLives) {
  // By these rows, the region chooses the name only in world 0, with regions 2 and 3 both giving
  // East Vandria. Worlds 1 and 2 are towns and worlds 3 and 4 palaces. World 255 gives the same
  // text as world 6. Levels and lives print as plain decimals, including 0 and 255, and the party
  // is 2 only with coop.
  const RamCase cases[] = {
      {0, 0, 1, 1, 1, 3, false, "West Vandria", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {0, 1, 1, 1, 1, 3, false, "Dark Massif", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {0, 2, 1, 1, 1, 3, false, "East Vandria", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {0, 3, 1, 1, 1, 3, false, "East Vandria", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {1, 0, 8, 8, 8, 2, false, "In a town", "Attack 8 \u00B7 Magic 8 \u00B7 Life 8 \u00B7 2 lives", 1},
      {2, 1, 1, 2, 3, 4, true, "In a town", "Attack 1 \u00B7 Magic 2 \u00B7 Life 3 \u00B7 4 lives", 2},
      {3, 0, 1, 1, 1, 3, false, "Exploring a palace", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {4, 0, 1, 1, 1, 3, false, "Exploring a palace", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {5, 0, 1, 1, 1, 3, false, "The Gilded Palace", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {6, 0, 1, 1, 1, 3, false, "Quenari awakens", "Attack 1 \u00B7 Magic 1 \u00B7 Life 1 \u00B7 3 lives", 1},
      {255, 9, 255, 0, 100, 0, true, "Quenari awakens", "Attack 255 \u00B7 Magic 0 \u00B7 Life 100 \u00B7 0 lives", 2},
  };
  for (const RamCase& c : cases) {
    // Zeroed on each pass, so only the six written addresses differ between cases.
    std::array<uint8_t, 2048> ram{};
    ram[qn_core::routines::ram_map::WORLD] = c.world;
    ram[qn_core::routines::ram_map::REGION] = c.region;
    ram[qn_core::routines::ram_map::ATTACK_LEVEL] = c.attack;
    ram[qn_core::routines::ram_map::MAGIC_LEVEL] = c.magic;
    ram[qn_core::routines::ram_map::LIFE_LEVEL] = c.life;
    ram[qn_core::routines::ram_map::LIVES] = c.lives;
    const Presence p = from_ram(ram, c.coop);
    SCOPED_TRACE(testing::Message() << "world " << int(c.world) << " region " << int(c.region));
    EXPECT_EQ(p.details, c.details);
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.party_current, c.party);
    EXPECT_EQ(p.party_max, c.party);
  }
}

TEST(Presence, TheActivityCarriesAPartyOnlyWithCoop) {
  // Details and state are copied, the start is taken as given, and the image is "qnrs". A party of
  // 1 of 1 gives no party; 2 of 2 gives the pair.
  const Activity solo = activity_for({"In a town", "s", 1, 1}, 77);
  EXPECT_EQ(solo, (Activity{"In a town", "s", 77, "qnrs", std::nullopt}));
  EXPECT_EQ(activity_for({"d", "s", 2, 2}, 77).party, (std::pair<int32_t, int32_t>{2, 2}));
}

// Records differ only in details, so equal details mean equal records in these tests.
Presence rec(const char* details) { return Presence{details, "state", 1, 1}; }

// Drives `worker` on the test's own thread: each sleep runs the next step of the script
// (or closes the channel when the script is done), each connect and set_activity takes the
// next outcome (success when none is left).
struct Script {
  // Optional so a script step, or the end of the script, can drop the sender; that closes the
  // channel and ends worker.
  std::optional<Sender> tx;
  Receiver rx;
  // Each queue is consumed from the front, and an empty queue means success.
  std::deque<bool> connect_outcomes, set_outcomes;
  // Step i runs on the i-th sleep. The first sleep after the last step drops tx instead.
  std::vector<std::function<void(Script&)>> at_sleep;
  std::vector<std::string> shown, lines;
  std::vector<int64_t> starts;
  std::vector<std::chrono::seconds> sleeps;
  int connects = 0;
  // Each wall_seconds call returns this value and adds 1000, so any second reading would differ
  // from the first.
  int64_t clock = 1'700'000'000;

  Script() : Script(channel()) {}
  // rx is moved into worker, so run can be called only once.
  explicit Script(std::pair<Sender, Receiver> ch) : tx(std::move(ch.first)), rx(std::move(ch.second)) {}

  struct FakeClient final : Client {
    Script& s;
    explicit FakeClient(Script& script) : s(script) {}
    // A refused activity is not recorded, so shown holds only activities the client accepted.
    qn_util::Result<qn_util::Status, qn_util::Error> set_activity(const Activity& a) override {
      const bool ok = s.set_outcomes.empty() || s.set_outcomes.front();
      if (!s.set_outcomes.empty()) s.set_outcomes.pop_front();
      if (!ok) return qn_util::err(qn_util::Error{"refused"});
      s.shown.push_back(a.details);
      s.starts.push_back(a.start);
      return qn_util::Status{};
    }
  };

  void run() {
    WorkerServices services;
    services.app_id = "1234567890123456789";
    services.connect = [this](std::string_view id) -> qn_util::Result<std::unique_ptr<Client>, qn_util::Error> {
      EXPECT_EQ(id, "1234567890123456789");
      ++connects;
      const bool ok = connect_outcomes.empty() || connect_outcomes.front();
      if (!connect_outcomes.empty()) connect_outcomes.pop_front();
      if (!ok) return qn_util::err(qn_util::Error{"no client here"});
      return std::unique_ptr<Client>(std::make_unique<FakeClient>(*this));
    };
    services.wall_seconds = [this] { return std::exchange(clock, clock + 1000); };
    // This runs on the worker's own thread, so a step's sends land between two passes with no
    // race. The Receiver is ignored and no time passes.
    services.sleep = [this](Receiver&, std::chrono::seconds d) {
      sleeps.push_back(d);
      if (sleeps.size() <= at_sleep.size()) at_sleep[sleeps.size() - 1](*this);
      else tx.reset();
    };
    services.report = [this](std::string_view line) { lines.emplace_back(line); };
    worker(std::move(rx), std::move(services));
  }
};

// A step that sends each name in order during one sleep.
auto sends(std::vector<const char*> names) {
  return [names](Script& s) {
    for (const char* n : names) s.tx->send(rec(n));
  };
}

// A is shown. The first sleep sends B, C and D, and only D is shown next. The second sleep has no
// step and closes the channel. The one connection is kept for both.
TEST(PresenceWorker, RecordsArrivingDuringTheSleepCollapseToTheNewest) {
  Script s;
  s.tx->send(rec("A"));
  s.at_sleep = {sends({"B", "C", "D"})};
  s.run();
  EXPECT_EQ(s.shown, (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(s.connects, 1);
  EXPECT_EQ(s.sleeps, (std::vector<std::chrono::seconds>(2, std::chrono::seconds(15))));
  // The start time is taken once, when the worker starts.
  EXPECT_EQ(s.starts, (std::vector<int64_t>{1'700'000'000, 1'700'000'000}));
  EXPECT_TRUE(s.lines.empty());
}

TEST(PresenceWorker, ARecordEqualToTheOneShownIsSkipped) {
  Script s;
  // A negative wall time is clamped to a start of 0.
  s.clock = -5;  // a clock before 1970 starts at 0
  s.tx->send(rec("A"));
  // The A sent in the first sleep equals the A already shown and is not sent again; B is.
  s.at_sleep = {sends({"A"}), sends({"B"})};
  s.run();
  EXPECT_EQ(s.shown, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(s.starts, (std::vector<int64_t>{0, 0}));
}

// The expected counts fit this order. Three connects fail while the first sleep does nothing, the
// second sends B and the third does nothing, and one no-client line is reported for the whole run
// of failures. The fourth connect shows B. C is refused, which reports a new line and drops the
// client. The fifth connect shows C, and the sixth sleep ends the run.
TEST(PresenceWorker, TheErrorLineOncePerRunOfFailuresWithRetriesEvery15Seconds) {
  Script s;
  s.tx->send(rec("A"));
  s.connect_outcomes = {false, false, false, true, true};
  s.set_outcomes = {true, false, true};
  s.at_sleep = {[](Script&) {}, sends({"B"}), [](Script&) {}, sends({"C"}), [](Script&) {}};
  s.run();
  // A is never shown: B replaced it before the client came; C fails once, then shows.
  EXPECT_EQ(s.shown, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(s.connects, 5);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"discord presence: no client here (retrying every 15 s)\n",
                                               "discord presence: refused (retrying every 15 s)\n"}));
  EXPECT_EQ(s.sleeps, (std::vector<std::chrono::seconds>(6, std::chrono::seconds(15))));
}

TEST(PresenceWorker, EndsWhenTheChannelCloses) {
  {  // before the first record: nothing is tried
    Script s;
    s.tx.reset();
    s.run();
    EXPECT_EQ(s.connects, 0);
  }
  // Asleep on the channel's own sleep: the last sender going wakes it at once, not after 15 s.
  auto [tx, rx] = channel();
  // Here the worker runs on its own thread, and no sleep is supplied in services.
  std::promise<void> shown;
  WorkerServices services;
  services.app_id = "1";
  services.wall_seconds = [] { return int64_t{0}; };
  services.report = [](std::string_view) {};
  services.connect = [&](std::string_view) -> qn_util::Result<std::unique_ptr<Client>, qn_util::Error> {
    struct Once final : Client {
      std::promise<void>& p;
      explicit Once(std::promise<void>& promise) : p(promise) {}
      qn_util::Result<qn_util::Status, qn_util::Error> set_activity(const Activity&) override {
        p.set_value();
        return qn_util::Status{};
      }
    };
    return std::unique_ptr<Client>(std::make_unique<Once>(shown));
  };
  std::optional<Sender> sender(std::move(tx));
  // The copy keeps the channel open after the first sender is dropped, so the 300 ms wait must
  // time out.
  Sender copy = *sender;  // every sender must go before the channel counts as closed
  auto done = std::async(std::launch::async, [rx = std::move(rx), services]() mutable {
    worker(std::move(rx), std::move(services));
  });
  sender->send(rec("A"));
  // Once A has been shown, the worker is past its first pass and heading into its sleep.
  shown.get_future().wait();
  sender.reset();
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  { Sender gone = std::move(copy); }
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// offer sends only a record that differs from last. last still changes when the receiver is gone,
// and that send is ignored.
TEST(PresenceFeed, SendsOnlyAChangedRecordAndIgnoresAGoneWorker) {
  auto [tx, rx] = channel();
  Feed feed{std::move(tx), std::nullopt};
  feed.offer(rec("A"));
  feed.offer(rec("A"));
  feed.offer(rec("B"));
  Presence got;
  EXPECT_EQ(rx.try_recv(got), Receiver::Poll::Record);
  EXPECT_EQ(got.details, "A");
  EXPECT_EQ(rx.try_recv(got), Receiver::Poll::Record);
  EXPECT_EQ(got.details, "B");
  EXPECT_EQ(rx.try_recv(got), Receiver::Poll::Empty);
  { Receiver gone = std::move(rx); }
  feed.offer(rec("C"));  // the worker is gone: nothing happens
  EXPECT_EQ(feed.last, rec("C"));
}

}  // namespace
