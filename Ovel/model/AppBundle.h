// What the application knows of itself as installed: its identity (absent
// when it runs unpackaged in tests) and where its executable lies, from
// which the relay to install is found.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace ovel {

struct AppBundle {
  std::optional<QString> identifier;  // the desktop-file name, "ovel"
  std::filesystem::path executable;

  // The running program, identified as "ovel".
  static AppBundle current();

  // The build's version: "0.1.0", with the commit when built from a git
  // checkout ("0.1.0 (b53e65f2c1d0)", "0.1.0 (b53e65f2c1d0, modified)").
  static QString version();

  // <exe dir>/../libexec/ovel/ovel-bridge (installed), then
  // <exe dir>/ovel-bridge (build tree).
  std::vector<std::filesystem::path> relayCandidates() const;
};

}  // namespace ovel
