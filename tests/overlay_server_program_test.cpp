// The built velmora-overlay program: what it prints, that it serves, that it
// stops on a signal, and that it refuses to start where it cannot serve safely.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "helpers/overlay_support.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_support;

// Runs the built overlay program as a separate process through the shell and judges it from
// outside, by its exit status, its printed text and its HTTP answers. A run sends its output to
// output.txt in a folder named by process id, which the tests read back. Background runs also
// leave a process id in pid.txt, which stop() uses to send SIGTERM. Neither starting nor stopping
// waits for the program, so tests poll the output for the address line after a start and for the
// stopped line after a stop.
class OverlayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("velmora-overlay-program-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Has to come before the folder is removed, since the process id is read from pid.txt inside
    // it.
    stop();
    fs::remove_all(folder_);
  }

  // Opens the file anew on each call, so polling sees text as it arrives; a file that does not
  // exist yet gives an empty string.
  std::string output() const {
    std::ifstream file(folder_ / "output.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Runs the program to its end; its exit status.
  int runToEnd(const std::string& arguments) {
    std::string command = std::string("timeout 120 ") + VELMORA_OVERLAY_PATH + " " + arguments + " >" +
                          (folder_ / "output.txt").string() + " 2>&1";
    int status = std::system(command.c_str());
    // The exit code sits in the second byte of the wait status: 256 gives 1, and 31744 gives 124,
    // which is what `timeout` returns when the limit runs out.
    return status == -1 ? -1 : (status >> 8) & 0xff;
  }

  // Starts the program in the background (bounded by `timeout` in case the test dies).
  void startInBackground(const std::string& arguments, const std::string& prefix = "") {
    // The prefix goes after `timeout`, so `$!` is the id of `timeout` even when `env` launches the
    // program.
    std::string command = "timeout 120 " + prefix + std::string(VELMORA_OVERLAY_PATH) + " " + arguments + " >" +
                          (folder_ / "output.txt").string() + " 2>&1 & echo $! >" + (folder_ / "pid.txt").string();
    // Zero only says that the shell wrote the id; the program itself may still fail to start.
    ASSERT_EQ(std::system(command.c_str()), 0);
    started_ = true;
  }

  void stop() {
    if (!started_) return;
    // Cleared first, so the call from TearDown after a test's own stop() does not signal an old
    // process id again.
    started_ = false;
    // timeout passes the signal on to the program.
    std::string command = "kill -TERM $(cat " + (folder_ / "pid.txt").string() + ") 2>/dev/null";
    (void)std::system(command.c_str());
  }

  fs::path folder_;
  bool started_ = false;
};

TEST_F(OverlayProgram, PrintsItsAddressServesAndStopsOnASignal) {
  Segments segments;
  segments.write(kDebugName, "GT_BROADCAST;");
  startInBackground("--listen 127.0.0.1:0");
  const std::string prefix = "Velmora overlay: http://127.0.0.1:";
  ASSERT_TRUE(eventually([&] { return output().find(prefix) != std::string::npos; }))
      << output();
  std::string text = output();
  // Port 0 lets the system choose, so the real port is read from the text: atoi stops at the
  // slash, and "43817/" gives 43817.
  int port = std::atoi(text.c_str() + text.find(prefix) + prefix.size());
  ASSERT_GT(port, 0) << text;
  EXPECT_NE(text.find(std::to_string(port) + "/\n"), std::string::npos) << text;

  HttpResult result = httpGet(static_cast<std::uint16_t>(port), "/api/state");
  ASSERT_EQ(result.status, 200);
  nlohmann::json state = nlohmann::json::parse(result.body);
  EXPECT_TRUE(state.contains("sequence"));
  EXPECT_TRUE(state.contains("rejected"));

  stop();
  EXPECT_TRUE(eventually([&] { return output().find("Velmora overlay stopped") != std::string::npos; }))
      << output();
}

TEST_F(OverlayProgram, TakesItsTokenFromAFileOrTheEnvironmentAndWarnsOfOneOnTheCommandLine) {
  Segments segments;
  fs::path tokenFile = folder_ / "token.txt";
  std::ofstream(tokenFile) << "from-a-file\n";
  struct Case {
    std::string launch;  // what comes before the program, and its arguments
    std::string token;
    bool warned;
  };
  const Case cases[] = {
      {"--token-file " + tokenFile.string(), "from-a-file", false},
      {"env VELMORA_OVERLAY_TOKEN=from-the-environment @", "from-the-environment", false},
      {"--token on-the-command-line", "on-the-command-line", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    std::string launch = c.launch;
    // An '@' stands for the program's place: text before it, with its trailing space, becomes the
    // prefix and text after it the arguments. Without one, the whole string is arguments.
    std::size_t program = launch.find('@');
    std::string prefix = program == std::string::npos ? "" : launch.substr(0, program);
    std::string arguments = program == std::string::npos ? launch : launch.substr(program + 1);
    // Otherwise the poll below could match the previous round's address, whose server has stopped,
    // before the new shell truncates the file.
    fs::remove(folder_ / "output.txt");
    startInBackground("--listen 127.0.0.1:0 " + arguments, prefix);
    const std::string address = "Velmora overlay: http://127.0.0.1:";
    ASSERT_TRUE(eventually([&] { return output().find(address) != std::string::npos; }))
        << output();
    std::string text = output();
    auto port = static_cast<std::uint16_t>(std::atoi(text.c_str() + text.find(address) + address.size()));
    // The 401 shows that a token is in force, and the 200 that it is the expected one, without the
    // file's newline.
    EXPECT_EQ(httpGet(port, "/api/state").status, 401);
    EXPECT_EQ(httpGet(port, "/api/state?token=" + c.token).status, 200);
    EXPECT_EQ(text.find(c.token), std::string::npos) << "the token is never printed";
    EXPECT_EQ(text.find("process list") != std::string::npos, c.warned) << text;
    stop();
    // Rounds share output.txt and pid.txt, so the next one starts only after this program has
    // reported its end.
    ASSERT_TRUE(eventually([&] { return output().find("Velmora overlay stopped") != std::string::npos; }));
  }
}

TEST_F(OverlayProgram, RefusesToStartWhereItCannotServeSafely) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--listen 0.0.0.0:0", "without a token"},
      {"--listen [::]:0", "without a token"},
      {"--listen 127.0.0.1:0 --assets " + (folder_ / "missing").string(), "is not a folder"},
      {"--listen nowhere", "ADDRESS:PORT"},
      {"--bogus", "unknown argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_NE(runToEnd(c.arguments), 0);
    // The message shows that the refusal came for the intended reason, as another failure would
    // also give a nonzero status.
    EXPECT_NE(output().find(c.message), std::string::npos) << output();
  }

  // A port another program holds is reported, not waited for.
  asio::io_context io;
  // Listens on a free port for the rest of the test, so the address is still taken when the
  // program tries it.
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::string busy = "--listen 127.0.0.1:" + std::to_string(holder.local_endpoint().port());
  // Exactly 1, because a program that waited for the port would end with 124 from `timeout`.
  EXPECT_EQ(runToEnd(busy), 1);
  EXPECT_NE(output().find("cannot listen on 127.0.0.1:"), std::string::npos) << output();

  EXPECT_EQ(runToEnd("--help"), 0);
  EXPECT_NE(output().find("--listen ADDRESS:PORT"), std::string::npos);
}

}  // namespace
