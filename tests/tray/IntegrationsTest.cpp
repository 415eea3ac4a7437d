/*
 * Tests Integrations inside a temporary folder, with CLAUDE_CONFIG_DIR and OVEL_HOME pointed into
 * it. Each test writes Claude Code's settings and a small shell script as the relay, then calls
 * connect, refresh or disconnect. It then checks the reported state, the error text, the settings
 * file, the installed relay and the file permissions. Several cases check that connect and
 * disconnect refuse, and leave the settings alone, when a folder or the record could be written by
 * others. The last test passes in an in-memory login item to check the launch-at-login path.
 */
#include "model/Integrations.h"

#include <sys/stat.h>

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

#include "core/claude/StatusLineSnapshot.h"
#include "core/engine/OvelPaths.h"
#include "core/support/ChildProcess.h"
#include "support/TestSupport.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Login item kept in memory: registerItem returns failure if one is set and leaves enabled
// unchanged, otherwise it turns enabled on; unregisterItem always succeeds and turns it off.
class FakeLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return enabled; }
  std::optional<QString> registerItem() override {
    if (failure) return failure;
    enabled = true;
    return std::nullopt;
  }
  std::optional<QString> unregisterItem() override {
    enabled = false;
    return std::nullopt;
  }
  // Public so a test can reset it between calls and force registerItem to run again.
  bool enabled = false;
  // When set, every registerItem returns this text as its error.
  std::optional<QString> failure;
};

class IntegrationsTest : public ::testing::Test {
 protected:
  // Only the claude and app/bin folders are made here; the data folder under OVEL_HOME is left for
  // connect to create, which the umask test relies on.
  void SetUp() override {
    fs::create_directories(dir / "claude");
    fs::create_directories(dir / "app/bin");
  }

  // The echoed word shows which source copy ended up installed, since the tests compare the
  // installed file's contents against it.
  void placeRelay(const fs::path& path, const std::string& word) {
    test::writeText(path, "#!/bin/sh\necho " + word + "\n");
    ::chmod(path.c_str(), 0755);
  }

  // The relay is looked for relative to this binary path, as app/bin/ovel-bridge or
  // app/libexec/ovel/ovel-bridge.
  AppBundle bundle() const { return AppBundle{QStringLiteral("ovel"), dir / "app/bin/Ovel"}; }
  fs::path settings() const { return dir / "claude/settings.json"; }
  // Where connect installs its copy of the relay, under OVEL_HOME.
  fs::path installed() const { return dir / "data/bin/ovel-bridge"; }

  // Declared before claude and data because their initializers use it; members are destroyed in
  // reverse order, so both variables are restored before the folder goes.
  TempDir dir;
  ScopedEnv claude{"CLAUDE_CONFIG_DIR", (dir / "claude").string()};
  ScopedEnv data{"OVEL_HOME", (dir / "data").string()};
};

TEST_F(IntegrationsTest, ConnectInstallsTheRelayAndDisconnectRestores) {
  // An existing statusLine command plus an unrelated key, so disconnect can be checked to restore
  // both exactly.
  test::writeText(settings(), R"({"statusLine":{"type":"command","command":"~/line.sh"},"theme":"dark"})");
  placeRelay(dir / "app/bin/ovel-bridge", "first");
  Integrations integrations(bundle(), nullptr);
  integrations.refresh();
  // Before any connect, refresh reports notInstalled.
  EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::notInstalled());

  integrations.connect(dateFromSeconds1970(1781694000));
  EXPECT_EQ(integrations.statusLineError(), std::nullopt);
  EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::installed());
  // The user's own command from the settings is kept for the relay to run after it.
  EXPECT_TRUE(integrations.hasDownstreamCommand());
  EXPECT_EQ(test::readText(installed()), "#!/bin/sh\necho first\n");
  struct stat info {};
  ASSERT_EQ(::stat(installed().c_str(), &info), 0);
  // The copy must keep the executable bits, 0755, from the source script.
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // A newer build replaces the installed copy; the installed-layout copy wins.
  fs::create_directories(dir / "app/libexec/ovel");
  // With copies in both app/bin and app/libexec/ovel, the installed contents becoming "second"
  // show that the libexec copy is chosen and the installed file is overwritten.
  placeRelay(dir / "app/libexec/ovel/ovel-bridge", "second");
  integrations.connect(dateFromSeconds1970(1781694100));
  EXPECT_EQ(test::readText(installed()), "#!/bin/sh\necho second\n");

  integrations.disconnect();
  EXPECT_EQ(integrations.statusLineError(), std::nullopt);
  EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::notInstalled());
  EXPECT_FALSE(integrations.hasDownstreamCommand());
  // Disconnect leaves the installed relay file in place.
  EXPECT_TRUE(fs::exists(installed())) << "the installed relay stays";
  // Compared as parsed JSON, so key order and spacing in the restored file don't matter.
  auto restored = JSONValue::parse(test::readText(settings()), nullptr);
  auto original = JSONValue::parse(R"({"statusLine":{"type":"command","command":"~/line.sh"},"theme":"dark"})",
                                   nullptr);
  EXPECT_EQ(restored, original);
}

TEST_F(IntegrationsTest, TheInstalledRelayRunsAsClaudeCodeRunsIt) {
  test::writeText(settings(), R"({"statusLine":{"type":"command","command":"echo mine"}})");
  // The application as built, with the relay beside it.
  Integrations integrations(AppBundle{QStringLiteral("ovel"), OVEL_APP_PATH}, nullptr);
  integrations.connect(dateFromSeconds1970(1781694000));
  ASSERT_EQ(integrations.statusLineError(), std::nullopt);
  ASSERT_TRUE(fs::exists(installed()));

  ChildProcess::Options shell;
  shell.program = "/bin/sh";
  // Runs the relay the way the settings would, through /bin/sh -c with a status JSON on standard
  // input.
  shell.arguments = {"-c", integrations.integration().relayCommand()};
  shell.input = ChildProcess::Stream::pipe;
  shell.inputBytes = R"({"session_id":"s1","rate_limits":{"five_hour":{"used_percentage":42,"resets_at":1781700000}}})";
  shell.timeLimit = 20;
  auto result = ChildProcess::run(shell);
  EXPECT_TRUE(result.succeeded()) << result.error;
  // The relay passes the user's command output through unchanged and, separately, records one
  // window at 42 percent in data/statusline.json.
  EXPECT_EQ(result.output, "mine\n") << "the user's own status line, as before";
  auto snapshot = StatusLineSnapshot::read(dir / "data/statusline.json");
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->windows().size(), 1u);
  EXPECT_EQ(snapshot->windows()[0].usedPercent, 42);
}

// No relay is placed, so connect has nothing to install and must fail without touching the
// settings.
TEST_F(IntegrationsTest, FailuresShowAndSurviveTheRefresh) {
  test::writeText(settings(), R"({"theme":"dark"})");
  Integrations integrations(bundle(), nullptr);
  QSignalSpy errors(&integrations, &Integrations::statusLineErrorChanged);
  integrations.connect(dateFromSeconds1970(1781694000));
  EXPECT_EQ(integrations.statusLineError(), QString("ovel-bridge is missing from the Ovel installation."));
  EXPECT_EQ(test::readText(settings()), R"({"theme":"dark"})") << "settings untouched";
  // Exactly one change signal for the failed connect.
  EXPECT_EQ(errors.count(), 1);

  integrations.disconnect();
  // Disconnecting while not connected does not clear the error; it replaces it with one that says
  // so.
  EXPECT_EQ(integrations.statusLineError(), QString("Ovel isn't connected to Claude Code's status line."));

  // Placing the relay makes the next connect succeed.
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  integrations.connect(dateFromSeconds1970(1781694000));
  EXPECT_EQ(integrations.statusLineError(), std::nullopt) << "a good connect clears the earlier error";
}

TEST_F(IntegrationsTest, UnreadableSettingsKeepTheLastState) {
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  Integrations integrations(bundle(), nullptr);
  integrations.connect(dateFromSeconds1970(1781694000));
  ASSERT_EQ(integrations.statusLine(), StatusLineIntegration::State::installed());
  // Truncated JSON, so the settings can't be parsed.
  test::writeText(settings(), "[1, 2");
  integrations.refresh();
  // An unparseable file keeps the last known state instead of falling back to notInstalled, and
  // reports the read error.
  EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::installed());
  ASSERT_TRUE(integrations.statusLineError());
  EXPECT_TRUE(integrations.statusLineError()->startsWith("Couldn't read Claude Code settings: "));
}

// Uses lstat, so a link reports its own mode. The mask 07777 keeps the setuid, setgid and sticky
// bits, so an exact comparison also catches those. Returns 0 when the path is missing.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Inode number, which tells a file replaced under the same name from one written in place; 0 when
// the path is missing.
ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The record a connect in this folder would have written.
void writeRecord(const fs::path& path) {
  // Encoded with no downstream command, as the record a connect would leave in the data folder.
  test::writeText(path, StatusLineIntegration::Record{std::nullopt, dateFromSeconds1970(1781694000)}.encoded());
}

// No account of this machine's: what another user would own.
constexpr uid_t kOtherUid = 4242;

// What the relay would refuse, the application refuses to connect through:
// it says why and leaves Claude Code's settings and the data folder alone.
TEST_F(IntegrationsTest, ConnectRefusesWhatOthersCouldWrite) {
  // chown to another user's id works only as root, so those cases are skipped otherwise.
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    bool needsRoot;
    std::function<fs::path(const fs::path& data)> spoil;  // gives the path at fault
    // Text expected just before the faulty path in the error; when empty, only the path itself is
    // looked for.
    const char* fault;
  } cases[] = {
      {"a folder above the data folder anyone may write", false,
       [](const fs::path& data) {
         ::chmod(data.parent_path().c_str(), 0777);
         // The "shared" folder that holds the data folder.
         return data.parent_path();
       },
       "other users can write to "},
      {"a record anyone may write", false,
       [](const fs::path& data) {
         writeRecord(data / "integration.json");
         ::chmod((data / "integration.json").c_str(), 0666);
         return data / "integration.json";
       },
       "other users can write to "},
      {"a record that is a link", false,
       [](const fs::path& data) {
         writeRecord(data / "elsewhere.json");
         // integration.json is a symbolic link to a real record beside it.
         fs::create_symlink(data / "elsewhere.json", data / "integration.json");
         return data / "integration.json";
       },
       ""},
      {"a data folder of another user", true,
       [](const fs::path& data) {
         ::chown(data.c_str(), kOtherUid, kOtherUid);
         return data;
       },
       ""},
      {"a bin folder of another user", true,
       [](const fs::path& data) {
         fs::create_directories(data / "bin");
         ::chown((data / "bin").c_str(), kOtherUid, kOtherUid);
         return data / "bin";
       },
       ""},
      {"a record of another user", true,
       [](const fs::path& data) {
         writeRecord(data / "integration.json");
         ::chown((data / "integration.json").c_str(), kOtherUid, kOtherUid);
         return data / "integration.json";
       },
       ""},
  };
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  const std::string settingsBefore = R"({"statusLine":{"type":"command","command":"echo mine"}})";
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;  // only root can give a file away
    SCOPED_TRACE(c.name);
    TempDir box;
    // The data folder sits two levels down, so the folder above it can be spoiled without changing
    // the temporary root.
    const fs::path data = box / "shared/data";
    fs::create_directories(data);
    ::chmod((box / "shared").c_str(), 0755);
    ::chmod(data.c_str(), 0700);
    // Overrides the fixture's OVEL_HOME for this case only; the outer value is restored when home
    // goes out of scope.
    ScopedEnv home("OVEL_HOME", data.string());
    test::writeText(settings(), settingsBefore);
    const fs::path atFault = c.spoil(data);
    // For the world-writable record, detail is "other users can write to " followed by the full
    // path of shared/data/integration.json.
    const std::string detail = c.fault == std::string("") ? atFault.string() : c.fault + atFault.string();

    Integrations integrations(bundle(), nullptr);
    integrations.connect(dateFromSeconds1970(1781694000));
    ASSERT_TRUE(integrations.statusLineError());
    EXPECT_TRUE(integrations.statusLineError()->startsWith("Ovel won't connect: "));
    EXPECT_TRUE(integrations.statusLineError()->contains(QString::fromStdString(detail)))
        << integrations.statusLineError()->toStdString();
    // A refused connect must not write the settings or claim to be installed.
    EXPECT_EQ(test::readText(settings()), settingsBefore) << "Claude Code's settings untouched";
    EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::notInstalled());
  }
}

TEST_F(IntegrationsTest, ConnectMakesTheFoldersTheUsersAloneWhateverTheUmask) {
  struct Umask {
    // With umask 002, newly made folders would be group-writable. The destructor puts the previous
    // mask back when the test ends.
    mode_t previous = ::umask(002);
    ~Umask() { ::umask(previous); }
  } groupWritable;
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  test::writeText(settings(), R"({"statusLine":{"type":"command","command":"echo mine"}})");
  Integrations integrations(bundle(), nullptr);
  integrations.connect(dateFromSeconds1970(1781694000));
  ASSERT_EQ(integrations.statusLineError(), std::nullopt);
  // 0700 despite the umask, so connect sets the mode itself.
  EXPECT_EQ(modeOf(dir / "data"), 0700u) << "made for the user alone";
  EXPECT_EQ(modeOf(dir / "data/bin"), 0700u);
  EXPECT_EQ(modeOf(installed()), 0755u);
  // Only the group and other write bits are checked on the record.
  EXPECT_EQ(modeOf(dir / "data/integration.json") & 022, 0u) << "the group may not write the record";
  EXPECT_TRUE(integrations.hasDownstreamCommand());
  integrations.disconnect();
  ASSERT_EQ(integrations.statusLineError(), std::nullopt);

  // The user's own folders that others could write lose that permission.
  ::chmod((dir / "data").c_str(), 0777);
  ::chmod((dir / "data/bin").c_str(), 0757);
  integrations.connect(dateFromSeconds1970(1781694000));
  ASSERT_EQ(integrations.statusLineError(), std::nullopt);
  // The mask 0757 drops the group write bit from the comparison. So from 0777 the test only
  // requires that others lose write, and that the owner and group bits otherwise read as 0755.
  EXPECT_EQ(modeOf(dir / "data") & 0757, 0755u);
  EXPECT_EQ(modeOf(dir / "data/bin"), 0755u);
}

// An installed copy that others could have changed is replaced by a new
// file, never written through: what was there stays as it was.
TEST_F(IntegrationsTest, AnInstalledCopyOthersCouldWriteIsReplacedNotWrittenThrough) {
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  Integrations integrations(bundle(), nullptr);
  integrations.connect(dateFromSeconds1970(1781694000));
  ASSERT_EQ(integrations.statusLineError(), std::nullopt);
  // Inode of the first install, to compare after a reconnect.
  const ino_t trusted = inodeOf(installed());
  integrations.connect(dateFromSeconds1970(1781694100));
  // Reconnecting with the same source keeps the installed file as is, so its inode stays the same.
  EXPECT_EQ(inodeOf(installed()), trusted) << "the user's own copy of the same file is kept";

  ::chmod(installed().c_str(), 0777);
  // A hard link shares the inode, so writing through the installed path would also change
  // "planted".
  fs::create_hard_link(installed(), dir / "planted");
  integrations.connect(dateFromSeconds1970(1781694200));
  ASSERT_EQ(integrations.statusLineError(), std::nullopt);
  // After reconnecting, the installed path names a new file, while the link keeps the old file
  // with its 0777 mode.
  EXPECT_NE(inodeOf(installed()), inodeOf(dir / "planted"));
  EXPECT_EQ(modeOf(installed()), 0755u);
  EXPECT_EQ(modeOf(dir / "planted"), 0777u);
  EXPECT_EQ(test::readText(installed()), "#!/bin/sh\necho x\n");
}

// A second copy, with its own data folder, keeps the user's status line
// through both connects and both disconnects, and says what it did.
TEST_F(IntegrationsTest, ASecondCopyKeepsTheUsersStatusLine) {
  const std::string mine = R"({"statusLine":{"type":"command","command":"~/line.sh"}})";
  test::writeText(settings(), mine);
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  Integrations first(bundle(), nullptr);
  // The second Integrations shares the settings file but has its own record and installed relay
  // path.
  Integrations second(bundle(), nullptr, {settings(), dir / "second/integration.json", dir / "second/bin/ovel-bridge"});
  first.connect(dateFromSeconds1970(1781694000));
  second.connect(dateFromSeconds1970(1781694100));
  EXPECT_EQ(second.statusLineError(), std::nullopt);
  // The second copy takes over the first copy's hold on the settings and still runs the user's own
  // line.
  EXPECT_TRUE(second.hasDownstreamCommand()) << "the user's line, taken over";
  first.refresh();
  // Once the second copy has connected, the first one's refresh reports stale.
  EXPECT_EQ(first.statusLine().stateCase(), StatusLineIntegration::State::Case::stale);

  // The first copy's disconnect leaves the settings alone and explains why in the error.
  first.disconnect();
  EXPECT_EQ(first.statusLineError(),
            QStringLiteral("Disconnected. Claude Code's status line no longer ran this copy of Ovel, so its settings "
                           "were left as they are."));
  second.disconnect();
  EXPECT_EQ(second.statusLineError(), std::nullopt);
  // After both disconnects, the user's original status line is back.
  EXPECT_EQ(JSONValue::parse(test::readText(settings())), JSONValue::parse(mine));

  // A first copy whose record the relay would not run from is not taken over.
  first.connect(dateFromSeconds1970(1781694200));
  ::chmod((dir / "data/integration.json").c_str(), 0666);
  const std::string connected = test::readText(settings());
  // The first copy's record is now world-writable, so the second copy refuses. The error names the
  // first copy's data folder, and the settings stay as connected.
  second.connect(dateFromSeconds1970(1781694300));
  EXPECT_EQ(second.statusLineError(),
            QString::fromStdString("Another copy of Ovel, with its data in " + (dir / "data").string() +
                                   ", is connected. Disconnect it there first."));
  EXPECT_EQ(test::readText(settings()), connected);
}

// Connected, a record that others could now write is not run by the relay:
// the error says so, the user's status line no longer counts as kept, and
// disconnect will not put its command into Claude Code's settings.
TEST_F(IntegrationsTest, ARecordOthersCouldWriteIsSaidAndNeverRestored) {
  placeRelay(dir / "app/bin/ovel-bridge", "x");
  test::writeText(settings(), R"({"statusLine":{"type":"command","command":"echo mine"}})");
  Integrations integrations(bundle(), nullptr);
  integrations.connect(dateFromSeconds1970(1781694000));
  ASSERT_TRUE(integrations.hasDownstreamCommand());
  const fs::path record = dir / "data/integration.json";
  ::chmod(record.c_str(), 0666);

  // Refresh alone notices the record's new mode, and stops counting the user's command as kept.
  integrations.refresh();
  EXPECT_EQ(integrations.statusLineError(),
            QString::fromStdString("Ovel won't run your own status line: other users can write to " + record.string() +
                                   " (chmod go-w " + record.string() + " mends it)."));
  EXPECT_FALSE(integrations.hasDownstreamCommand());
  const std::string connected = test::readText(settings());
  integrations.disconnect();
  EXPECT_EQ(integrations.statusLineError(),
            QString::fromStdString("Ovel won't disconnect: other users can write to " + record.string() +
                                   " (chmod go-w " + record.string() + " mends it)."));
  // A refused disconnect leaves the settings and the installed state unchanged.
  EXPECT_EQ(test::readText(settings()), connected);
  EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::installed());

  ::chmod(record.c_str(), 0600);
  // With the record at 0600, the same disconnect goes through.
  integrations.disconnect();
  EXPECT_EQ(integrations.statusLineError(), std::nullopt);
  EXPECT_EQ(integrations.statusLine(), StatusLineIntegration::State::notInstalled());
}

TEST_F(IntegrationsTest, LoginItemOnlyWithAnIdentity) {
  Integrations anonymous(bundle(), nullptr);
  // With no login item, the request has no effect and launchAtLogin stays false.
  anonymous.setLaunchAtLogin(true);
  anonymous.refresh();
  EXPECT_FALSE(anonymous.launchAtLogin());

  auto item = std::make_unique<FakeLoginItem>();
  FakeLoginItem* fake = item.get();
  Integrations integrations(bundle(), std::move(item));
  integrations.setLaunchAtLogin(true);
  EXPECT_TRUE(integrations.launchAtLogin());
  EXPECT_EQ(integrations.loginItemError(), std::nullopt);
  // Reset so that setLaunchAtLogin tries to register again and meets the failure.
  fake->enabled = false;
  fake->failure = QStringLiteral("denied");
  integrations.setLaunchAtLogin(true);
  EXPECT_FALSE(integrations.launchAtLogin());
  // The text from registerItem is reported as the error.
  EXPECT_EQ(integrations.loginItemError(), QString("denied"));
}

}  // namespace
}  // namespace ovel
