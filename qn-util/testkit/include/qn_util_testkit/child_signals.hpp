#pragma once
// What a test hands posix_spawn so that its child starts as from a terminal: every signal at
// its default and none blocked, whatever the suite was started under (nohup ignores hang-ups,
// and an ignored signal stays ignored across exec), so the signals the test sends reach it.

#include <signal.h>
#include <spawn.h>

namespace qn_util_testkit {

struct DefaultSignals {
  DefaultSignals() {
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~DefaultSignals() { posix_spawnattr_destroy(&attributes); }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;

  posix_spawnattr_t attributes;
};

}  // namespace qn_util_testkit
