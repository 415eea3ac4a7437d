/*
 * Describes the running program: its path comes from /proc/self/exe, else from Qt, and the relay
 * is looked for beside it.
 */
#include "model/AppBundle.h"

#include <QCoreApplication>

#include "OvelVersion.h"

namespace ovel {
namespace fs = std::filesystem;

AppBundle AppBundle::current() {
  std::error_code ignored;
  // On failure the error is dropped and the path left empty, which selects Qt's fallback.
  fs::path executable = fs::read_symlink("/proc/self/exe", ignored);
  if (executable.empty()) executable = QCoreApplication::applicationFilePath().toStdString();
  return AppBundle{QStringLiteral("ovel"), executable};
}

QString AppBundle::version() { return QStringLiteral(OVEL_VERSION_TEXT); }

std::vector<fs::path> AppBundle::relayCandidates() const {
  fs::path folder = executable.parent_path();
  return {folder / ".." / "libexec" / "ovel" / "ovel-bridge", folder / "ovel-bridge"};
}

}  // namespace ovel
