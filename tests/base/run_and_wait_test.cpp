/*
 * Checks which outcome RunAndWait reports for a child: exit 0 is done, a nonzero exit or death by
 * a signal is failed, a program that cannot start is not started, and a child already reaped
 * because SIGCHLD is ignored still counts as done.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform.h"

namespace {

TEST(RunAndWait, OutcomesByExitAndStart) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    zplat::RunOutcome outcome;
  };
  // The fourth case passes 'a b' as the shell's $0, so it exits 0 only when an argument holding a
  // space arrives as one word.
  const Case cases[] = {
      {"/bin/sh", {"-c", "exit 0"}, zplat::RunOutcome::kDone},
      {"/bin/sh", {"-c", "exit 3"}, zplat::RunOutcome::kFailed},
      {"/bin/sh", {"-c", "kill -9 $$"}, zplat::RunOutcome::kFailed},
      {"/bin/sh", {"-c", "test \"$0\" = 'a b'", "a b"}, zplat::RunOutcome::kDone},
      {"/nonexistent/zerbant-settings", {}, zplat::RunOutcome::kNotStarted},
  };
  for (const Case& c : cases) EXPECT_EQ(zplat::RunAndWait(c.program, c.args), c.outcome) << c.args.size();
}

// A host that reaps its children itself leaves nothing to wait for; that is
// no failure.
TEST(RunAndWait, ReapedByTheHostCountsAsDone) {
  // With SIGCHLD ignored the child is reaped at once, leaving nothing to wait for; the old handler
  // is restored before the check.
  auto old_handler = std::signal(SIGCHLD, SIG_IGN);
  const zplat::RunOutcome outcome = zplat::RunAndWait("/bin/sh", {"-c", "exit 3"});
  std::signal(SIGCHLD, old_handler);
  EXPECT_EQ(outcome, zplat::RunOutcome::kDone);
}

}  // namespace
