// What Ovel keeps is the user's alone whatever the umask: the folders it
// makes are 0700, the files it writes into the data folder 0600, and a
// folder the user made keeps the mode they gave it.
#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/claude/StatusLineIntegration.h"
#include "core/claude/StatusLineSnapshot.h"
#include "core/engine/History.h"
#include "core/engine/OvelPaths.h"
#include "core/engine/ResetPlan.h"
#include "core/support/FileIO.h"
#include "support/TestSupport.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// lstat reports a link itself rather than what it points to, the mask keeps the permission and
// special bits, and a missing path gives 0, which matches no expected mode.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The umask is process-wide, so the constructor keeps the old mask that ::umask returns and the
// destructor puts it back, keeping one test's mask out of the next.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// A session window at 40 percent, observed now and resetting 3600 seconds later, gives
// HistoryStore a reading to record.
UsageWindow sessionReading(Date now) {
  UsageWindow window;
  window.kind = WindowKind::session();
  window.usedPercent = 40;
  window.observedAt = now;
  window.resetsAt = addSeconds(now, 3600);
  window.source = DataSource::statusLine;
  return window;
}

// Four writers, each run under three umasks, must leave their file 0600 and both folders they
// created 0700; a second write, after the folder is set to 0750, must keep that mode and the
// file's 0600.
TEST(PrivateFilesTest, DataFilesAndTheFoldersMadeForThemAreTheUsersAloneWhateverTheUmask) {
  const Date now = dateFromSeconds1970(1781049600);
  const struct {
    const char* file;
    std::function<void(const fs::path&)> write;
  } writers[] = {
      {"history.jsonl",
       [&](const fs::path& file) {
         HistoryStore store(file, 8 * 86400.0, 300);
         store.record({sessionReading(now)}, now);
         // These calls return an error that is empty on success, hence ASSERT_FALSE.
         ASSERT_FALSE(store.flush());
       }},
      {"statusline.json",
       [&](const fs::path& file) {
         auto snapshot = StatusLineSnapshot::fromStatusLineInput(
             R"({"rate_limits":{"five_hour":{"used_percentage":42,"resets_at":1781053200}}})", now);
         ASSERT_TRUE(snapshot);
         ASSERT_FALSE(snapshot->write(file));
       }},
      {"reset-plan.json",
       [&](const fs::path& file) {
         ResetPlanStore store(file);
         ASSERT_FALSE(store.save(ResetPlan{{}, 2}));
         // The second save lands on an existing file, so the mode must hold when a file is
         // replaced too.
         ASSERT_FALSE(store.save(ResetPlan{{}, 3}));  // over the first
       }},
      {"integration.json",
       [&](const fs::path& file) {
         StatusLineIntegration integration{file.parent_path() / "settings.json", file, file.parent_path() / "bin"};
         ASSERT_FALSE(integration.writeRecord({std::nullopt, now}));
       }},
  };
  // Under 0000 a plain create would give 0666 files and 0777 folders, so 0600 and 0700 can only
  // come from modes the code sets itself.
  for (mode_t mask : {mode_t{0000}, mode_t{0002}, mode_t{0022}}) {
    for (const auto& writer : writers) {
      SCOPED_TRACE(std::string(writer.file) + " under umask " + std::to_string(mask));
      TempDir temp;
      const fs::path made = temp / "share" / "Ovel";  // neither folder is there yet
      ScopedUmask umask(mask);
      writer.write(made / writer.file);
      EXPECT_EQ(modeOf(made / writer.file), 0600u);
      EXPECT_EQ(modeOf(made), 0700u);
      EXPECT_EQ(modeOf(temp / "share"), 0700u);
      // The user's own folder, made before, keeps its mode.
      ::chmod(made.c_str(), 0750);
      // This write finds both folders already there and must not change their modes.
      writer.write(made / writer.file);
      EXPECT_EQ(modeOf(made), 0750u);
      EXPECT_EQ(modeOf(made / writer.file), 0600u);
    }
  }
}

// createPrivateFolders makes each missing level 0700, leaves the existing parent's 0755 as it was,
// succeeds when every level is there, and returns not_a_directory when a path component is a
// regular file.
TEST(PrivateFilesTest, PrivateFoldersAreMadeAtEveryMissingLevelAndNowhereElse) {
  TempDir temp;
  // With a zero umask, 0700 can only come from the mode the call gives.
  ScopedUmask umask(0);
  ::chmod(temp.path().c_str(), 0755);
  EXPECT_FALSE(createPrivateFolders(temp / "a/b/c"));
  for (const char* folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(temp / folder), 0700u) << folder;
  EXPECT_EQ(modeOf(temp.path()), 0755u);
  EXPECT_FALSE(createPrivateFolders(temp / "a/b/c"));  // already there
  test::writeText(temp / "file", "x");
  EXPECT_EQ(createPrivateFolders(temp / "file"), std::errc::not_a_directory);
  EXPECT_EQ(createPrivateFolders(temp / "file/below"), std::errc::not_a_directory);
}

// ensureRoot through the override makes both missing levels 0700, and the probe folder is 0700
// too.
TEST(PrivateFilesTest, TheDataFolderIsMadePrivate) {
  TempDir temp;
  ScopedUmask umask(0002);
  OvelPaths::setRootOverride(temp / "data" / "Ovel");
  EXPECT_FALSE(OvelPaths::ensureRoot());
  const fs::path probe = OvelPaths::probeWorkingDirectory();
  // The override is cleared before the checks so later tests use the normal rules.
  OvelPaths::setRootOverride(std::nullopt);
  EXPECT_EQ(modeOf(temp / "data"), 0700u);
  EXPECT_EQ(modeOf(temp / "data" / "Ovel"), 0700u);
  EXPECT_EQ(modeOf(probe), 0700u);
}

}  // namespace
}  // namespace ovel
