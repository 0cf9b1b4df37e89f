// The host stand-in as a newcomer meets it: an argument it cannot take is
// named with the reason, and Ctrl-C ends a weekend with the plug-in shut
// down and the run's recording kept out of the next run's way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers/test_support.h"

namespace {

using testing_support::readFile;

// The host program is found from the plug-in's own path: the library's folder, then
// tools/velmora-host below it. A build that puts the two elsewhere makes every run here fail to
// start.
std::string hostProgram() {
  return (std::filesystem::path(VELMORA_PLUGIN_PATH).parent_path() / "tools" / "velmora-host").string();
}

struct HostRun {
  int status;
  std::string output;
};

// The arguments go to the shell as they stand, so one string can hold several options; a caller
// must quote any path itself. Standard output and error share one log, which each run writes
// afresh, so the text has to be taken before the next run.
HostRun runHost(const std::string& arguments, const std::string& scratch) {
  std::string log = scratch + "/host.log";
  std::string command = "'" + hostProgram() + "' " + arguments + " > '" + log + "' 2>&1";
  int status = std::system(command.c_str());
  // std::system answers a wait status, not an exit code, so it is decoded first. -1 stands for a
  // shell that did not exit normally and matches no expected code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(log)};
}

TEST(HostStandIn, NamesTheArgumentItRefusesAndWhy) {
  testing_support::ScopedWorkingDirectory scratch;
  const std::string library = std::string("'") + VELMORA_PLUGIN_PATH + "'";
  const struct {
    std::string arguments;
    std::string said;
  } cases[] = {
      {"--bogus " + library, "velmora-host: --bogus: no such option"},
      {"--speed 0 " + library, "velmora-host: --speed 0: the speed is a number above 0"},
      {"--speed -3 " + library, "--speed -3: the speed is a number above 0"},
      {"--speed abc " + library, "--speed abc: the speed is a number above 0"},
      {"--speed 10x " + library, "--speed 10x: the speed is a number above 0"},
      {"--speed nan " + library, "--speed nan: the speed is a number above 0"},
      {library + " --speed", "--speed needs a value"},
      {"--verify " + library, "--verify checks a replay: give --replay FILE too"},
      {"--replay x.vrec --quick " + library, "--quick plays its own session: it cannot go with --replay"},
      {"--replay x.vrec --record " + library, "--record records the demo weekend: it cannot go with --replay"},
      {"--fast", "no plug-in library given"},
      {"--fast no-such-library.so", "no-such-library.so: no such library file"},
      {library + " " + library, "a second library"},
  };
  // Each refusal must give exit status 2, its own reason and the hint at --help. The output goes
  // into the failure message, as the log is overwritten by the next case.
  for (const auto& c : cases) {
    HostRun run = runHost(c.arguments, scratch.path());
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("--help lists the options"), std::string::npos) << run.output;
  }
  HostRun bare = runHost("", scratch.path());
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.output.find("usage: "), std::string::npos) << bare.output;
  HostRun help = runHost("--help", scratch.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--keep-recordings DIR"), std::string::npos) << help.output;
}

// Ctrl-C in the middle of a recorded weekend: the plug-in is shut down (its
// segments are gone), the exit status says it was stopped, and the recording
// is moved to the folder kept between runs.
TEST(HostStandIn, CtrlCShutsThePlugInDownAndKeepsTheRecording) {
  testing_support::ScopedWorkingDirectory scratch;
  // The process id keeps the segment names of two test processes apart. The variable is set before
  // the fork, so the child inherits it through execl.
  const std::string prefix = "velmora-stand-in-test-" + std::to_string(getpid()) + "-";
  setenv("VELMORA_SHM_PREFIX", prefix.c_str(), 1);
  const std::string folder = scratch.path() + "/run";
  const std::string kept = scratch.path() + "/kept";
  const std::string log = scratch.path() + "/host.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The error stream opens the same log for appending, as a second "w" would cut it. Codes 120
    // and 121 tell a failed redirection from a failed exec, and _exit leaves the parent's copied
    // buffers and exit handlers alone.
    if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(120);
    execl(hostProgram().c_str(), hostProgram().c_str(), "--speed", "60", "--record", "--folder", folder.c_str(),
          "--keep-recordings", kept.c_str(), VELMORA_PLUGIN_PATH, static_cast<char*>(nullptr));
    _exit(121);
  }
  // Until the test day is under way (bounded).
  const std::string segment = "/dev/shm/" + prefix + "Global\\ScoreObject";
  // 2400 waits of 50 ms bound this at about 120 seconds.
  for (int i = 0; i < 2400 && !std::filesystem::exists(segment); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A missing segment is no fatal failure here: the child must still be signalled and waited for,
  // or it would outlive the test.
  EXPECT_TRUE(std::filesystem::exists(segment));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  std::string output = readFile(log);
  // A host killed by the signal itself would not count as exited. It has to catch SIGINT, finish
  // its shut-down and return 130, which is 128 plus signal number 2.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 130) << output;
  EXPECT_NE(output.find("stopped before the end of the weekend; the plug-in was shut down"), std::string::npos)
      << output;
  EXPECT_FALSE(std::filesystem::exists(segment)) << "the plug-in left its segment behind";

  std::vector<std::string> recordings;
  for (const auto& entry : std::filesystem::directory_iterator(kept))
    if (entry.path().extension() == ".vrec") recordings.push_back(entry.path().string());
  ASSERT_EQ(recordings.size(), 1u) << output;
  EXPECT_NE(output.find("recording kept: " + recordings[0]), std::string::npos) << output;
  EXPECT_GT(std::filesystem::file_size(recordings[0]), 0u);
  // The run's own folder must hold no recording any more: it was moved, not copied.
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/Plugins/Velmora/Recordings"))
    EXPECT_NE(entry.path().extension(), ".vrec") << entry.path();
  unsetenv("VELMORA_SHM_PREFIX");
}

}  // namespace
