// The appearance the desktop wants for its windows: the portal's colour
// scheme, then XFCE's GTK theme, then a platform theme's palette, each
// followed as it changes on the private bus; and the palette given to the
// application where no platform theme gives one.
#include "platform/DesktopAppearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>

#include "support/FakeDesktopBus.h"
#include "support/TestDesktop.h"

namespace ovel {
namespace {

using test::waitUntil;
using enum Appearance;

// One light and one dark window colour: appearanceOf reads them as the palette clue, and the
// palette tests compare the application's Window colour back against them.
const QColor kLightWindow(0xef, 0xf0, 0xf1);
const QColor kDarkWindow(0x31, 0x36, 0x3b);

// The style's standard palette with only Window changed, so the window colour is the only thing
// that differs between the palettes these tests hand over.
QPalette paletteOf(const QColor& window) {
  QPalette palette = QApplication::style()->standardPalette();
  palette.setColor(QPalette::Window, window);
  return palette;
}

// Clues are, in order, the portal's colour scheme, a GTK theme name and a palette's window colour.
// An earlier clue that says something overrides the later ones: portal 1 gives dark even over
// Greybird and a light window. Portal values 0 and 7 both fall through to the theme name, and an
// empty or blank name falls through to the palette.
TEST(DesktopAppearance, TheStrongestClueDecides) {
  using Clues = DesktopAppearance::Clues;
  struct Row {
    const char* name;
    Clues clues;
    std::optional<Appearance> appearance;
  } rows[] = {
      {"the portal's preference for dark", {1u, "Greybird", kLightWindow}, dark},
      {"the portal's preference for light", {2u, "Adwaita-dark", kDarkWindow}, light},
      {"no preference: the theme's name", {0u, "Adwaita-dark", kLightWindow}, dark},
      {"a value the portal may add later counts as none", {7u, "Adwaita-dark", std::nullopt}, dark},
      {"no portal: a light theme over a dark palette", {std::nullopt, "Greybird", kDarkWindow}, light},
      {"no theme: a platform theme's dark palette", {0u, "", kDarkWindow}, dark},
      {"a blank theme name tells nothing", {std::nullopt, "  ", kLightWindow}, light},
      {"nothing tells", {0u, "", std::nullopt}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(DesktopAppearance::appearanceOf(row.clues), row.appearance) << row.name;

  // These names count as dark, HighContrastInverse among them, while HighContrast and the plain
  // names count as light.
  for (const char* name : {"Adwaita-dark", "Arc-Dark", "Mint-Y-Dark-Aqua", "Greybird-dark", "HighContrastInverse"})
    EXPECT_EQ(DesktopAppearance::appearanceOfTheme(name), dark) << name;
  for (const char* name : {"Adwaita", "Greybird", "HighContrast", "Arc"})
    EXPECT_EQ(DesktopAppearance::appearanceOfTheme(name), light) << name;
}

// Tests skip without a session bus. TearDown restores the style's palette so that a palette one
// test sets is not read as a platform theme's by the next. The desktop is XFCE for each test
// unless one overrides it, so the xfconf theme counts.
class DesktopAppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override { OVEL_SKIP_WITHOUT(test::busMissing()); }
  void TearDown() override { QApplication::setPalette(QApplication::style()->standardPalette()); }

  test::ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "XFCE"};
};

// With no portal the answer settles as none. The spy starts only after that, so the four changes
// it counts are dark, light, dark, and none once the portal's scope ends.
TEST_F(DesktopAppearanceTest, FollowsThePortalAndReadsItWhenItComesLater) {
  DesktopAppearance appearance;
  EXPECT_TRUE(waitUntil([&] { return appearance.isSettled(); })) << "no portal can be started: settled once told so";
  EXPECT_EQ(appearance.appearance(), std::nullopt);
  QSignalSpy changes(&appearance, &DesktopAppearance::changed);
  {
    test::FakePortal portal(1);
    ASSERT_TRUE(portal.ready());
    ASSERT_TRUE(waitUntil([&] { return appearance.appearance() == dark; })) << "read once it runs";
    portal.setColorScheme(2);
    ASSERT_TRUE(waitUntil([&] { return appearance.appearance() == light; })) << "followed when it changes";
    portal.setColorScheme(1);
    ASSERT_TRUE(waitUntil([&] { return appearance.appearance() == dark; }));
  }
  EXPECT_TRUE(waitUntil([&] { return appearance.appearance() == std::nullopt; })) << "a portal gone tells nothing";
  EXPECT_EQ(changes.size(), 4);
}

// At login Ovel may ask before anything else has started the portal: it
// starts it as every portal client does, so the first windows are right.
TEST_F(DesktopAppearanceTest, APortalThatIsNotRunningYetIsStarted) {
  // A private bus whose only portal service touches a marker file and exits 1, so asking for the
  // portal name makes the bus run it; the failed start is the answer that settles the appearance.
  auto daemon = test::findProgram("dbus-daemon");
  ASSERT_TRUE(daemon) << "the session bus of SetUp runs on it";
  test::TempDir files;
  const auto services = files.path() / "services";
  std::filesystem::create_directories(services);
  const auto started = files.path() / "started";
  test::writeText(services / "portal.service",
                  "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/sh -c \"touch '" + started.string() +
                      "'; exit 1\"\n");
  test::writeText(files.path() / "bus.conf",
                  "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                  "<servicedir>" +
                      services.string() +
                      "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
                      "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
  // The daemon prints its address, which is read back as the first line and used to connect.
  test::BackgroundProcess bus({daemon->string(), "--config-file=" + (files.path() / "bus.conf").string(), "--nofork",
                               "--nopidfile", "--print-address=3"},
                              true);
  auto address = bus.readLine();
  ASSERT_TRUE(address);
  {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(*address), "activation");
    ASSERT_TRUE(connection.isConnected());
    DesktopAppearance appearance(connection);
    // The stand-in only leaves a mark and fails: that answer settles it.
    EXPECT_TRUE(waitUntil([&] { return appearance.isSettled(); }));
    EXPECT_TRUE(std::filesystem::exists(started)) << "the portal was asked to start";
  }
  // The named connection is dropped only after the scope ends, once the DesktopAppearance that
  // used it is gone.
  QDBusConnection::disconnectFromBus("activation");
}

// Portal value 0 states no preference, so xfconf's Adwaita-dark decides dark and settled fires
// once. A theme change to Greybird then gives light, until the portal's 1 overrides it.
TEST_F(DesktopAppearanceTest, XfcesThemeTellsWhereThePortalStatesNoPreference) {
  test::FakePortal portal(0);
  test::FakeXfconf xfconf({}, {{"/Net/ThemeName", "Adwaita-dark"}, {"/Net/IconThemeName", "elementary"}});
  ASSERT_TRUE(portal.ready() && xfconf.ready());
  DesktopAppearance appearance;
  EXPECT_FALSE(appearance.isSettled()) << "the answers are on their way";
  QSignalSpy settled(&appearance, &DesktopAppearance::settled);
  ASSERT_TRUE(waitUntil([&] { return appearance.isSettled(); }));
  EXPECT_EQ(appearance.appearance(), dark);
  EXPECT_EQ(settled.size(), 1);
  xfconf.setChannelProperty("xsettings", "/Net/ThemeName", "Greybird");
  EXPECT_TRUE(waitUntil([&] { return appearance.appearance() == light; })) << "followed when the theme changes";
  portal.setColorScheme(1);
  EXPECT_TRUE(waitUntil([&] { return appearance.appearance() == dark; })) << "a stated preference comes first";
}

TEST_F(DesktopAppearanceTest, XfcesThemeCountsOnlyOnXfce) {
  // xfconfd, started by one of XFCE's programs, keeps the theme of an
  // earlier XFCE session.
  test::FakeXfconf xfconf({}, {{"/Net/ThemeName", "Adwaita-dark"}});
  ASSERT_TRUE(xfconf.ready());
  // Set after the fixture's XFCE value, so it holds for this test alone.
  test::ScopedEnv other{"XDG_CURRENT_DESKTOP", "LXQt"};
  DesktopAppearance appearance;
  EXPECT_TRUE(waitUntil([&] { return appearance.isSettled(); }));
  // Spins for 200 ms after settling, so a theme answer arriving late would still show before the
  // check.
  test::spinFor(std::chrono::milliseconds(200));
  EXPECT_EQ(appearance.appearance(), std::nullopt);
}

// An application palette with a dark window, set as a platform theme sets it, counts as the last
// clue and is reported by platformPalette. offerPalette keeps it against another dark palette and
// returns false. A light palette replaces it and returns true, after which platformPalette reports
// none. A portal answer arriving later still overrides the palette.
TEST_F(DesktopAppearanceTest, APlatformThemesPaletteTellsLastAndIsKept) {
  DesktopAppearance appearance;
  EXPECT_EQ(appearance.appearance(), std::nullopt) << "the style's own palette says nothing of the desktop";
  EXPECT_EQ(DesktopAppearance::platformPalette(), std::nullopt);

  // As a platform theme (KDE's) gives the application its palette.
  QApplication::setPalette(paletteOf(kDarkWindow));
  EXPECT_TRUE(waitUntil([&] { return appearance.appearance() == dark; }));
  ASSERT_TRUE(DesktopAppearance::platformPalette().has_value());
  EXPECT_FALSE(DesktopAppearance::offerPalette(paletteOf(QColor(20, 20, 20)))) << "a dark theme's palette is kept";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), kDarkWindow);
  EXPECT_TRUE(DesktopAppearance::offerPalette(paletteOf(Qt::white))) << "but not when light is wanted";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(DesktopAppearance::platformPalette(), std::nullopt) << "ours now";

  test::FakePortal portal(2);
  ASSERT_TRUE(portal.ready());
  EXPECT_TRUE(waitUntil([&] { return appearance.appearance() == light; })) << "the portal speaks first";
}

// Palettes installed through offerPalette are not read back as clues: the appearance stays none
// and changed never fires, whichever colour was given.
TEST_F(DesktopAppearanceTest, APaletteWeGaveIsNotTakenForATheme) {
  DesktopAppearance appearance;
  QSignalSpy changes(&appearance, &DesktopAppearance::changed);
  for (const QColor& window : {kDarkWindow, kLightWindow}) {
    EXPECT_TRUE(DesktopAppearance::offerPalette(paletteOf(window)));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), window) << "given";
    EXPECT_EQ(DesktopAppearance::platformPalette(), std::nullopt);
  }
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_EQ(appearance.appearance(), std::nullopt) << "our own palette says nothing of the desktop";
  EXPECT_EQ(changes.size(), 0);
}

// shared() hands out one object while any holder keeps it: after the first pointer is reset, the
// second still holds it and the same object comes back.
TEST_F(DesktopAppearanceTest, TheApplicationSharesOneWhileItIsHeld) {
  auto first = DesktopAppearance::shared();
  auto second = DesktopAppearance::shared();
  EXPECT_EQ(first, second);
  const DesktopAppearance* held = first.get();
  first.reset();
  EXPECT_EQ(DesktopAppearance::shared().get(), held) << "still held by the second";
}

}  // namespace
}  // namespace ovel
