// The program's command line: --help, a mistyped option, a stray argument. Read before any
// window exists, so these run without a display.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts the monitor as a child process and gives its exit code. -1 means the process could not be
// started, -2 that it ended without exiting, as when a signal kills it.
int ExitCodeOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{ORB_MONITOR_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // posix_spawn takes writable char pointers ending in a null. They point into the strings of
  // args, so args must stay unchanged until the spawn is done.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output and error text go to /dev/null, which keeps its usage messages out of the
  // test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(MonitorOptionsTest, HelpSucceedsAndUnknownOptionsEndWithCodeTwo) {
  EXPECT_EQ(ExitCodeOf({"--help"}), 0);
  EXPECT_EQ(ExitCodeOf({"--strat"}), 2);
  EXPECT_EQ(ExitCodeOf({"--start", "--verbose"}), 2);
}

TEST(MonitorOptionsTest, AStrayArgumentEndsWithCodeTwo) {
  // The child is started with this process's environ, so the setting reaches it too.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(ExitCodeOf({"start"}), 2);
}

}  // namespace
