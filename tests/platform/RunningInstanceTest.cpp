// A second start reaches the running copy over the private session bus.
#include "platform/RunningInstance.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QSignalSpy>

#include "support/TestDesktop.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BackgroundProcess;
using test::TempDir;

// Gives each test a fresh temporary directory with a data subdirectory, and skips when no session
// bus is reachable.
class RunningInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEL_SKIP_WITHOUT(test::busMissing());
    fs::create_directories(dir / "data");
  }

  // Another process that asks the copy of `directory` to come forward.
  static BackgroundProcess secondStart(const fs::path& directory, std::vector<std::string> environment = {}) {
    // The test program itself, started with --activate-instance and a directory, acts as the
    // second start; the extra environment entries are added for it.
    return BackgroundProcess({fs::read_symlink("/proc/self/exe").string(), "--activate-instance", directory.string()},
                             false, std::move(environment));
  }

  TempDir dir;
};

TEST_F(RunningInstanceTest, OneNamePerDataDirectory) {
  // The name follows the directory after normalisation: "data/../data/" gives the same name, and
  // another directory gives a different one.
  QString name = RunningInstance::serviceName(dir / "data");
  EXPECT_TRUE(name.startsWith(QStringLiteral("org.ovel.Ovel.d"))) << name.toStdString();
  EXPECT_EQ(name, RunningInstance::serviceName(dir / "data/../data/"));
  EXPECT_NE(name, RunningInstance::serviceName(dir / "other"));
}

TEST_F(RunningInstanceTest, ASecondStartActivatesTheRunningCopyWithTheTokenItWasGiven) {
  RunningInstance running(dir / "data");
  ASSERT_TRUE(running.isListening());
  EXPECT_TRUE(
      QDBusConnection::sessionBus().interface()->isServiceRegistered(RunningInstance::serviceName(dir / "data")));
  QSignalSpy activated(&running, &RunningInstance::activated);
  // The token travels in the second process's environment and must come out as the first argument
  // of activated; the second start must then exit with 0.
  BackgroundProcess second = secondStart(dir / "data", {"XDG_ACTIVATION_TOKEN=from-the-launcher"});
  ASSERT_TRUE(test::waitUntil([&] { return activated.count() == 1; }, 20s));
  EXPECT_EQ(activated[0][0].toString(), QStringLiteral("from-the-launcher"))
      << "the desktop's leave to take the keyboard";
  EXPECT_EQ(second.wait(20s), 0);
}

// The second start comes before the running copy: it appears on the bus first, and only then does
// the copy take its name. The activation must still arrive, with an empty token, since none was
// set.
TEST_F(RunningInstanceTest, ASecondStartWaitsForTheNameOfACopyJustStarting) {
  auto namesOnTheBus = [] {
    return QDBusConnection::sessionBus().interface()->registeredServiceNames().value().size();
  };
  // The count of names on the bus grows once the second process has connected.
  auto before = namesOnTheBus();
  BackgroundProcess second = secondStart(dir / "data");
  // Once it is on the bus its question follows at once; the copy takes its
  // name only then.
  ASSERT_TRUE(test::waitUntil([&] { return namesOnTheBus() > before; }, 20s));
  RunningInstance running(dir / "data");
  QSignalSpy activated(&running, &RunningInstance::activated);
  ASSERT_TRUE(test::waitUntil([&] { return activated.count() == 1; }, 20s));
  EXPECT_EQ(activated[0][0].toString(), QString()) << "started without a token";
  EXPECT_EQ(second.wait(20s), 0);
}

TEST_F(RunningInstanceTest, NobodyAnswersForAnotherDirectoryOrWithoutABus) {
  RunningInstance running(dir / "data");
  // No copy serves the other directory, so activate gives false within 100 ms.
  EXPECT_FALSE(RunningInstance::activate(dir / "other", 100ms));
  // A bus at a path that does not exist leaves this named connection unconnected, so both
  // activating and listening through it fail; it is then dropped by name.
  auto nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
  EXPECT_FALSE(RunningInstance::activate(dir / "data", 100ms, nowhere));
  EXPECT_FALSE(RunningInstance(dir / "data", nowhere).isListening());
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
}  // namespace ovel
