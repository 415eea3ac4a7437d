// What the command line asks for, what of it Ovel does not know, and when a
// snapshot refuses to render.
#include "model/CommandLine.h"

#include <gtest/gtest.h>

namespace ovel {
namespace {

using Request = CommandLine::Request;

// CommandLine::read takes the whole argument vector with the program first, as main receives it,
// so each case gets a program path in front; the path's value plays no part in what the tests
// expect.
CommandLine read(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/Ovel");
  return CommandLine::read(arguments);
}

TEST(CommandLineTest, ReadsRequestsUnknownArgumentsAndTheScenario) {
  // One row per command line: the request it yields, the arguments left over as unknown in their
  // given order, whether the first --demo named a scenario Ovel has, and whether a snapshot
  // directory was taken.
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    std::vector<std::string> unknown;
    bool knownScenario;
    bool snapshot;
  } cases[] = {
      {{}, Request::run, {}, false, false},
      {{"--help"}, Request::help, {}, false, false},
      {{"-h", "--version"}, Request::help, {}, false, false},
      {{"--version", "--help"}, Request::version, {}, false, false},
      {{"--demo", "watch", "--snapshot", "shots", "--show-dashboard", "--show-popover"}, Request::run, {}, true, true},
      {{"--demo", "at_risk"}, Request::run, {}, false, false},
      // An option right after --demo is that option; a directory after
      // --snapshot is taken whatever it starts with.
      {{"--demo", "--bogus"}, Request::run, {"--bogus"}, false, false},
      {{"--snapshot", "-shots"}, Request::run, {}, false, true},
      {{"--snapshot"}, Request::run, {}, false, false},
      // The first --demo's scenario counts; a later one is taken with its value.
      {{"--demo", "watch", "--demo", "nonsense"}, Request::run, {}, true, false},
      {{"-v", "stray", "--Help", "-help"}, Request::run, {"-v", "stray", "--Help", "-help"}, false, false},
  };
  // The arguments joined with blanks label any failure so a failing row can be told from the rest;
  // the empty command line gives an empty label.
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& argument : c.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    CommandLine line = read(c.arguments);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.unknown, c.unknown);
    EXPECT_EQ(line.knownScenario, c.knownScenario);
    EXPECT_EQ(line.snapshot, c.snapshot);
  }
}

TEST(CommandLineTest, OneComplaintNamesWhatWasNotUnderstoodAndWhatWouldBe) {
  EXPECT_EQ(read({"--demo", "watch", "--show-dashboard"}).complaint(), "");
  EXPECT_EQ(read({"--bogus"}).complaint(),
            R"(unknown argument "--bogus" (options: --demo SCENARIO, --snapshot DIR, --show-dashboard, )"
            R"(--show-popover, --help, --version))");
  EXPECT_EQ(read({"--demo", "at_risk"}).complaint(),
            R"(no demo scenario is called "at_risk" (scenarios: comfortable, watch, at-risk, limited, )"
            R"(planned-reset): starting on your own data)");
  // Two kinds of trouble go in one complaint, the unknown arguments first and the missing scenario
  // after a semicolon: --x is taken as an option, not as --demo's scenario, which leaves y a
  // stray.
  std::string both = read({"--demo", "--x", "y"}).complaint();
  EXPECT_EQ(both.find(R"(unknown arguments "--x", "y")"), 0u) << both;
  EXPECT_NE(both.find("; --demo needs a scenario"), std::string::npos) << both;
  EXPECT_EQ(read({"--snapshot"}).complaint(), "--snapshot needs a directory: rendering nothing");
}

// A bad scenario without --snapshot only falls back to the user's own data, but with it nothing is
// rendered and the reason carries the program's name in front.
TEST(CommandLineTest, ASnapshotRendersTheScenarioAskedForOrNothing) {
  EXPECT_EQ(read({"--snapshot", "shots"}).snapshotError(), "") << "a snapshot of the user's own data";
  EXPECT_EQ(read({"--demo", "limited", "--snapshot", "shots"}).snapshotError(), "");
  EXPECT_EQ(read({"--demo", "at_risk"}).snapshotError(), "") << "no snapshot: it starts";
  EXPECT_EQ(read({"--demo", "at_risk", "--snapshot", "shots"}).snapshotError(),
            R"(Ovel: no demo scenario is called "at_risk" (scenarios: comfortable, watch, at-risk, limited, )"
            R"(planned-reset); nothing rendered)");
  EXPECT_NE(read({"--snapshot", "shots", "--demo"}).snapshotError().find("--demo needs a scenario"), std::string::npos);
}

// The data folder is passed in and shown in the help, so any path can stand here.
TEST(CommandLineTest, HelpNamesEveryOptionAndTheDataFolder) {
  std::string help = CommandLine::helpText("/home/u/.local/share/Ovel");
  for (const char* line : {"  --demo SCENARIO ", "comfortable, watch, at-risk, limited, planned-reset\n",
                           "  --snapshot DIR ", "  --show-dashboard ", "  --show-popover ", "  -h, --help ",
                           "      --version ", "here that is /home/u/.local/share/Ovel.\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
  // rfind from position 0 can only match at the start, so this checks that the version text begins
  // with the program's name.
  EXPECT_EQ(CommandLine::versionText().rfind("Ovel ", 0), 0u);
}

}  // namespace
}  // namespace ovel
