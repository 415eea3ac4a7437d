// What the command line asks of Ovel: help or the version (answered before
// anything starts), and what it does not understand, said once in the log.
// Qt reads its own options (-platform, -style…) out of the arguments first.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovel {

struct CommandLine {
  enum class Request { run, help, version };

  Request request = Request::run;
  // Arguments that are neither an option of Ovel's nor the value of one.
  std::vector<std::string> unknown;
  // "--demo" was given, followed by this text when it is no option.
  bool demo = false;
  std::optional<std::string> scenario;
  bool knownScenario = false;
  // "--snapshot" with a directory after it, or as the last argument.
  bool snapshot = false;
  bool snapshotWithoutDirectory = false;

  // The program's name comes first, as in argv.
  static CommandLine read(std::span<const std::string> arguments);

  // What --help prints; the data folder named is where this user's lies.
  static std::string helpText(const std::filesystem::path& dataFolder);
  // What --version prints: "Ovel" and the build's version.
  static std::string versionText();

  // One line naming what was not understood and what would be; empty when
  // everything was.
  std::string complaint() const;
  // A snapshot renders the scenario asked for or nothing: the error when
  // there is none to render; empty otherwise.
  std::string snapshotError() const;

 private:
  std::string scenarioProblem() const;
};

}  // namespace ovel
