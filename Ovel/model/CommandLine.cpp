/*
 * Parses Ovel's own options out of argv into a CommandLine and turns the result into user-facing
 * text. read walks the arguments once, recording the request, the --demo scenario, the --snapshot
 * flag and anything unrecognised. The text methods then derive their messages from those fields
 * alone. complaint and snapshotError both build on scenarioProblem, so a bad scenario shows up in
 * the complaint line and, for a snapshot run, also as the error that stops rendering.
 */
#include "model/CommandLine.h"

#include <algorithm>

#include "model/AppBundle.h"
#include "model/Demo.h"

namespace ovel {
namespace {

constexpr const char* kOptions = "--demo SCENARIO, --snapshot DIR, --show-dashboard, --show-popover, --help, --version";

// A lone "-" is not an option, so "--demo -" takes it as the scenario, which then is unknown.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument.front() == '-'; }

std::string scenarioList() {
  std::string list;
  for (std::string_view name : scenarioNames()) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

}  // namespace

CommandLine CommandLine::read(std::span<const std::string> arguments) {
  CommandLine line;
  // Starts at 1 to skip the program's name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The first --help or --version wins; either ends the run before it starts.
    if ((argument == "--help" || argument == "-h") && line.request == Request::run) line.request = Request::help;
    else if (argument == "--version" && line.request == Request::run) line.request = Request::version;
    else if (argument == "--help" || argument == "-h" || argument == "--version") continue;
    else if (argument == "--show-dashboard" || argument == "--show-popover") continue;
    else if (argument == "--demo" || argument == "--snapshot") {
      // A directory may start with a dash; a scenario never does, and an
      // option after --demo is that option, not a scenario.
      bool snapshotFlag = argument == "--snapshot";
      // --snapshot takes whatever follows, even "--demo", as its directory; "--demo --snapshot
      // out" leaves demo without a scenario and lets --snapshot consume "out".
      bool hasValue = i + 1 < arguments.size() && (snapshotFlag || !isOption(arguments[i + 1]));
      // Only the first --demo counts, yet a later one still consumes its value below, so that
      // value never lands in unknown.
      if (!snapshotFlag && !line.demo) {
        line.demo = true;
        if (hasValue) line.scenario = arguments[i + 1];
        line.knownScenario = hasValue && scenarioFromRaw(arguments[i + 1]).has_value();
      }
      if (snapshotFlag && !line.snapshot) {
        line.snapshot = hasValue;
        line.snapshotWithoutDirectory = !hasValue;
      }
      // Skips the consumed value whether or not this occurrence was recorded.
      if (hasValue) ++i;
    } else {
      line.unknown.push_back(argument);
    }
  }
  return line;
}

std::string CommandLine::helpText(const std::filesystem::path& dataFolder) {
  return "Usage: Ovel [OPTION]...\n"
         "Keeps your Claude Code plan limits in view from the system tray, and says\n"
         "whether to speed up or ease off.\n"
         "\n"
         "  --demo SCENARIO    show generated data instead of yours; SCENARIO is one of\n"
         "                     " +
         scenarioList() +
         "\n"
         "  --snapshot DIR     render the popover, the settings, the dashboard and the\n"
         "                     tray into PNG files in DIR, light and dark, then quit\n"
         "  --show-dashboard   open the dashboard a second after the start\n"
         "  --show-popover     open the popover four seconds after the start\n"
         "  -h, --help         show this help and quit\n"
         "      --version      show the version and quit\n"
         "\n"
         "Qt's own options (-platform, -style and the like) are taken too.\n"
         "\n"
         "Ovel keeps its files in $OVEL_HOME when set, else in $XDG_DATA_HOME/Ovel\n"
         "(by default ~/.local/share/Ovel); here that is " +
         dataFolder.string() +
         ".\n"
         "It reads Claude Code's folder from $CLAUDE_CONFIG_DIR, else ~/.claude.\n";
}

std::string CommandLine::versionText() { return "Ovel " + AppBundle::version().toStdString() + "\n"; }

// Empty unless --demo was given without a known name; a missing value and an unknown one get
// different wording.
std::string CommandLine::scenarioProblem() const {
  if (!demo || knownScenario) return {};
  std::string what = scenario ? "no demo scenario is called " + quoted(*scenario) : "--demo needs a scenario";
  return what + " (scenarios: " + scenarioList() + ")";
}

// Joins up to three problems with "; ", e.g. one unknown "-x" plus "--snapshot" as the last
// argument gives two parts.
std::string CommandLine::complaint() const {
  std::vector<std::string> parts;
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& argument : unknown) names += (names.empty() ? "" : ", ") + quoted(argument);
    parts.push_back((unknown.size() == 1 ? "unknown argument " : "unknown arguments ") + names +
                    " (options: " + kOptions + ")");
  }
  if (std::string problem = scenarioProblem(); !problem.empty())
    parts.push_back(problem + ": starting on your own data");
  if (snapshotWithoutDirectory) parts.push_back("--snapshot needs a directory: rendering nothing");
  std::string said;
  for (const std::string& part : parts) said += (said.empty() ? "" : "; ") + part;
  return said;
}

// Only a snapshot run fails on a bad scenario; without --snapshot the same problem is only part of
// complaint.
std::string CommandLine::snapshotError() const {
  if (!snapshot) return {};
  std::string problem = scenarioProblem();
  return problem.empty() ? std::string() : "Ovel: " + problem + "; nothing rendered";
}

}  // namespace ovel
