// The morvsim program: its options, and a kill as a power cut.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "sim_client.h"
#include "sim_options.h"

namespace {
// Puts the program name in front as argv[0], because the parser takes a full argument vector.
bool Parse(std::vector<const char*> arguments, MorvsimOptions* options, std::string* error) {
  arguments.insert(arguments.begin(), "morvsim");
  return ParseMorvsimOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

// One call covers every form the parser accepts: a value in the next argument, a value after '=',
// bare flags, and --set repeated to add key=value pairs whose keys may hold spaces.
TEST(Morvsim, OptionsFillTheConfiguration) {
  MorvsimOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--type",
                     "15",
                     "--version=2.01",
                     "--state",
                     "s.state",
                     "--line-speed",
                     "--seed",
                     "9",
                     "--battery",
                     "33",
                     "--set",
                     "config=1200",
                     "--set",
                     "user 2=Site C",
                     "--no-loader",
                     "--die-at",
                     "erase:3",
                     "--die-after-frame",
                     "40",
                     "--drop",
                     "0.25",
                     "--echo",
                     "--error-command",
                     "get -batt",
                     "--reboot-scale",
                     "0.5",
                     "--link",
                     "/tmp/x"},
                    &options, &error))
      << error;
  const SimConfig& c = options.config;
  EXPECT_EQ(c.type, 15);
  EXPECT_EQ(c.version, "2.01");
  EXPECT_EQ(c.stateFile, "s.state");
  EXPECT_TRUE(c.lineSpeed);
  EXPECT_EQ(c.seed, 9u);
  EXPECT_EQ(c.battery, 33);
  EXPECT_EQ(c.settings.at("config"), "1200");
  EXPECT_EQ(c.settings.at("user 2"), "Site C");
  EXPECT_FALSE(c.hasLoader);
  EXPECT_EQ(c.faults.dieAt, "erase:3");
  EXPECT_EQ(c.faults.dieAfterFrame, 40);
  EXPECT_DOUBLE_EQ(c.faults.dropRate, 0.25);
  EXPECT_TRUE(c.faults.echo);
  EXPECT_EQ(c.faults.errorCommand, "get -batt");
  EXPECT_DOUBLE_EQ(c.rebootScale, 0.5);
  // The link is kept in the options themselves, not in the instrument configuration.
  EXPECT_EQ(options.link, "/tmp/x");
}

TEST(Morvsim, BadOptionsAreNamed) {
  // Each case must fail with a message: a missing value, a non-numeric type, an unknown option, a
  // value given to a flag, a name without dashes, --set without '=', and a non-numeric rate.
  const std::vector<std::vector<const char*>> cases = {
      {"--type"}, {"--type", "eight"},  {"--frobnicate"},   {"--echo=1"},
      {"type"},   {"--set", "novalue"}, {"--drop", "a lot"}};
  for (const auto& arguments : cases) {
    MorvsimOptions options;
    std::string error;
    // arguments[0] names the failing case in the test output.
    EXPECT_FALSE(Parse(arguments, &options, &error)) << arguments[0];
    EXPECT_FALSE(error.empty());
  }
}

// Starts morvsim; returns its pid and the port it printed.
pid_t Launch(const std::vector<std::string>& arguments, std::string* port) {
  // The child's standard output becomes the write end of this pipe, so the parent can read the
  // port path that morvsim prints first.
  int out[2];
  if (::pipe(out) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // execv needs a null-terminated array of char pointers. The strings stay owned by arguments,
    // which outlives the call in the child.
    std::vector<char*> argv{const_cast<char*>(MORVSIM_PATH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(MORVSIM_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* in = ::fdopen(out[0], "r");
  char line[256] = {};
  // Only the first line is read. If the child prints nothing, for example after a failed execv
  // exits with 127, port keeps its previous value.
  if (std::fgets(line, sizeof line, in) != nullptr) {
    *port = line;
    if (!port->empty() && port->back() == '\n') port->pop_back();
  }
  std::fclose(in);
  return pid;
}

TEST(Morvsim, AKillIsAPowerCutAndTheStateFileBringsItBack) {
  char pattern[] = "/tmp/morvsim-run-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place, which gives this run its own folder for the
  // state file and the link.
  std::string folder = ::mkdtemp(pattern);
  const std::string link = folder + "/port";
  const std::vector<std::string> arguments = {
      "--type", "8", "--version", "1.50", "--state", folder + "/lb60.state", "--link", link};
  std::string port;
  pid_t first = Launch(arguments, &port);
  ASSERT_GT(first, 0);
  // morvsim prints the pseudo-terminal it opened, while the clients connect through the link
  // pointing at it.
  ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
  {
    SimClient client(link);
    EXPECT_EQ(client.Value("get -ver"), "LB60 1.50");
    ASSERT_TRUE(client.Attach());
    EXPECT_EQ(EraseSegments(client, 0x1000, 0x1100, 0x80), "+\r");
    EXPECT_EQ(EraseSegments(client, 0x1100, 0x1500, 512), "+\r");
  }
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);

  // Same arguments, so this run reads the state file the killed process left behind.
  pid_t second = Launch(arguments, &port);
  {
    SimClient client(link);
    client.Write("\r");
    // After those erases the instrument comes back in its loader, which answers a carriage return
    // with "$".
    EXPECT_EQ(client.ReadUntil("$", 1000), "$");
  }
  ::kill(second, SIGTERM);
  int status = 0;
  ::waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(link));  // a clean end removes the link

  // This run has no state file. Its first frame after attaching is its last, so the 'g' frame gets
  // no reply within 200 ms and the process exits with status 3.
  pid_t dying = Launch({"--die-after-frame", "1", "--link", link}, &port);
  {
    SimClient client(link);
    ASSERT_TRUE(client.Attach());
    client.SetReplyTimeout(200);
    EXPECT_EQ(client.Frame('g', ""), "");
  }
  ::waitpid(dying, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  // Gone with the port: by its name nobody reaches the next pseudo-terminal of that number.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  std::filesystem::remove_all(folder);
}
}  // namespace
