/*
 * Works out where the application keeps its data and names the files inside that folder. The root
 * is chosen in this order: an override that setRootOverride stores in a mutex-guarded global, then
 * $OVEL_HOME with a leading tilde expanded, then an "Ovel" folder under $XDG_DATA_HOME or
 * ~/.local/share. root() still returns a path when that lookup fails, and every per-file path is
 * built on root(). Only probeWorkingDirectory and ensureRoot create folders on disk.
 */
#include "core/engine/OvelPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/support/FileIO.h"

namespace ovel {
namespace fs = std::filesystem;
namespace {

// Guards overrideRoot, which setRootOverride writes and rootOverride reads, possibly from
// different threads.
std::mutex overrideMutex;
std::optional<fs::path> overrideRoot;

// $XDG_DATA_HOME when set and absolute, else ~/.local/share.
std::optional<fs::path> findApplicationSupportDirectory(const PasswdFile& accounts) {
  // A relative XDG_DATA_HOME is ignored, and the home directory is used as if the variable were
  // unset.
  if (auto dataHome = nonEmptyEnvironment("XDG_DATA_HOME"); dataHome && fs::path(*dataHome).is_absolute())
    return *dataHome;
  auto home = findHomeDirectory(accounts);
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

}  // namespace

// An unset variable and one set to "" both give nullopt, so callers treat an empty value as
// absent.
std::optional<std::string> nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// A HOME that is no full path would put the data directory, and the record
// the relay runs, in whatever folder a program happens to start in.
std::optional<fs::path> findHomeDirectory(const PasswdFile& accounts) {
  if (auto home = nonEmptyEnvironment("HOME"); home && fs::path(*home).is_absolute()) return fs::path(*home);
  // Without a usable HOME, the password entry of the real user id supplies the home.
  if (auto home = accounts.homeOf(::getuid())) return fs::path(*home);
  return std::nullopt;
}

fs::path homeDirectory() { return findHomeDirectory().value_or("/"); }

std::optional<std::string> findTildeExpansion(const std::string& path, const PasswdFile& accounts) {
  // A path without a leading tilde, including the empty one, comes back unchanged.
  if (path.empty() || path.front() != '~') return path;
  auto slash = path.find('/');
  // For "~name/x" the user is "name" and the rest is "/x". For a bare "~" both are empty, so it
  // becomes the caller's own home.
  std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
  std::optional<std::string> home;
  if (user.empty()) {
    if (auto found = findHomeDirectory(accounts)) home = found->string();
  } else {
    home = accounts.homeOf(user);
  }
  // An unknown user or a home that cannot be found gives nullopt, and each caller picks its own
  // fallback.
  if (!home) return std::nullopt;
  return *home + rest;
}

std::string expandTilde(const std::string& path) { return findTildeExpansion(path).value_or(path); }

void OvelPaths::setRootOverride(std::optional<fs::path> root) {
  std::lock_guard lock(overrideMutex);
  overrideRoot = std::move(root);
}

std::optional<fs::path> OvelPaths::rootOverride() {
  std::lock_guard lock(overrideMutex);
  return overrideRoot;
}

fs::path OvelPaths::applicationSupportDirectory() {
  // If no home can be found at all, homeDirectory() gives "/", and this yields "/.local/share".
  return findApplicationSupportDirectory(PasswdFile()).value_or(homeDirectory() / ".local" / "share");
}

std::optional<fs::path> OvelPaths::findRoot(const PasswdFile& accounts) {
  // The override wins even over $OVEL_HOME.
  if (auto root = rootOverride()) return *root;
  if (auto home = nonEmptyEnvironment("OVEL_HOME")) {
    // When $OVEL_HOME is set but its tilde cannot be expanded, there is no root, rather than
    // falling through to the XDG location.
    if (auto expanded = findTildeExpansion(*home, accounts)) return fs::path(*expanded);
    return std::nullopt;
  }
  if (auto support = findApplicationSupportDirectory(accounts)) return *support / "Ovel";
  return std::nullopt;
}

fs::path OvelPaths::root() {
  if (auto root = findRoot()) return *root;
  // What the application makes of a home it cannot find: a "~user" that
  // stays as written, or a folder under "/" that it will fail to write.
  if (auto home = nonEmptyEnvironment("OVEL_HOME")) return fs::path(*home);
  return applicationSupportDirectory() / "Ovel";
}

fs::path OvelPaths::history() { return root() / "history.jsonl"; }
fs::path OvelPaths::resetPlan() { return root() / "reset-plan.json"; }
fs::path OvelPaths::statusLineSnapshot() { return statusLineSnapshot(root()); }
fs::path OvelPaths::statusLineSnapshot(const fs::path& root) { return root / "statusline.json"; }
fs::path OvelPaths::integrationRecord() { return integrationRecord(root()); }
fs::path OvelPaths::integrationRecord(const fs::path& root) { return root / "integration.json"; }
fs::path OvelPaths::bridgeExecutable() { return root() / "bin" / "ovel-bridge"; }

fs::path OvelPaths::probeWorkingDirectory() {
  fs::path directory = root() / "probe";
  (void)createPrivateFolders(directory);
  return directory;
}

std::error_code OvelPaths::ensureRoot() { return createPrivateFolders(root()); }

}  // namespace ovel
