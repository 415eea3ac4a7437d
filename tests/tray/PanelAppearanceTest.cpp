/*
 * Checks how PanelAppearance settles the tray panel's tone as dark, light or unknown. Its clues
 * are a panel colour seen on screen, XFCE's panel properties from xfconf, KDE's plasmarc and
 * kdeglobals texts, and the portal's colour scheme for windows. Table tests call the static toneOf
 * functions of PanelAppearance, XfcePanelSettings and KdePanelSettings directly. Fixture tests run
 * a whole PanelAppearance against a fake portal and a fake xfconf on a test bus, and check tone,
 * changed and settled as answers arrive and change. XDG_CURRENT_DESKTOP decides which desktop's
 * own settings are read at all.
 */
#include "tray/PanelAppearance.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <thread>

#include "support/FakeDesktopBus.h"
#include "support/TrayDesktop.h"

namespace ovel {
namespace {

using test::waitUntil;
using enum PanelTone;

// Colours of a panel as seen on screen: kLight feeds a Clues row, and kDark is handed to
// setSeenPanel at the end.
const QColor kLight(0xf0, 0xf0, 0xf0);
const QColor kDark(0x30, 0x30, 0x30);

// The rows fix the order of the clues. A seen panel colour beats everything, even two light
// settings. Next comes the named desktop's own setting: the second field counts on XFCE, the third
// on KDE, and GNOME's top bar is dark. The windows' appearance is only the last resort. With the
// sixth field set, that last resort is dropped and the tone stays unknown.
TEST(PanelAppearance, ThePanelsOwnToneBeforeTheWindowsAppearance) {
  using Clues = PanelAppearance::Clues;
  const auto lightWindows = Appearance::light, darkWindows = Appearance::dark;
  struct Row {
    const char* name;
    Clues clues;
    PanelTone tone;
  } rows[] = {
      {"a dark panel seen", {QColor(0x10, 0x10, 0x10), light, light, "XFCE", lightWindows}, dark},
      {"a light panel seen", {kLight, dark, dark, "GNOME", darkWindows}, light},
      {"XFCE's dark panel, the windows light", {std::nullopt, dark, unknown, "XFCE", lightWindows}, dark},
      {"XFCE's light panel, the windows dark", {std::nullopt, light, unknown, "XFCE", darkWindows}, light},
      {"KDE's dark panel, the windows light", {std::nullopt, unknown, dark, "KDE", lightWindows}, dark},
      {"KDE's light panel, the windows dark", {std::nullopt, unknown, light, "KDE", darkWindows}, light},
      {"GNOME's top bar is dark whatever the windows", {std::nullopt, unknown, unknown, "GNOME", lightWindows}, dark},
      {"GNOME among other names", {std::nullopt, unknown, unknown, "ubuntu:GNOME", std::nullopt}, dark},
      {"the panel tells nothing: the windows are dark", {std::nullopt, unknown, unknown, "XFCE", darkWindows}, dark},
      {"the panel tells nothing: the windows are light", {std::nullopt, unknown, unknown, "", lightWindows}, light},
      {"nothing tells", {std::nullopt, unknown, unknown, "XFCE", std::nullopt}, unknown},
      {"a wlroots desktop's bar is of its own style, not the windows'",
       {std::nullopt, unknown, unknown, "", darkWindows, true},
       unknown},
  };
  // Each row's name is streamed into the failure message, so a broken row can be told from the
  // others.
  for (const auto& row : rows) EXPECT_EQ(PanelAppearance::toneOf(row.clues), row.tone) << row.name;
}

// The properties of XFCE's panel channel, as xfconfd sends them: one
// panel with a separator and the tray, unless told otherwise.
QVariantMap xfcePanel(std::initializer_list<std::pair<const char*, QVariant>> overrides = {}) {
  // The default map holds panel 1 with plugins 1 and 2, and plugin 2 is the tray. It sets no
  // background-style and no dark-mode, so an override decides them.
  QVariantMap properties{
      {"/panels", QVariantList{1}},
      {"/panels/panel-1/plugin-ids", QVariantList{1, 2}},
      {"/plugins/plugin-1", "separator"},
      {"/plugins/plugin-2", "systray"},
  };
  // An override replaces or adds a property, but a default-constructed, invalid QVariant removes
  // that path instead.
  for (const auto& [path, value] : overrides) {
    if (value.isValid()) properties[QString::fromLatin1(path)] = value;
    else properties.remove(QString::fromLatin1(path));
  }
  return properties;
}

// Components run from 0 to 1 as xfconf stores them, and alpha defaults to 1, fully opaque.
QVariantList rgba(double red, double green, double blue, double alpha = 1) { return {red, green, blue, alpha}; }

TEST(PanelAppearance, XfcesPanelByItsBackgroundThenItsDarkMode) {
  // The background-style numbers as these rows use them: 1 is a solid colour, 0 the theme's
  // background, 2 a picture. They are unsigned like xfconf's values. A missing style is read as
  // the theme's.
  const QVariant solid = 1u, themed = 0u, picture = 2u;
  struct Row {
    const char* name;
    QVariantMap properties;
    PanelTone tone;
  } rows[] = {
      {"a solid dark colour",
       xfcePanel(
           {{"/panels/panel-1/background-style", solid}, {"/panels/panel-1/background-rgba", rgba(0.06, 0.06, 0.06)}}),
       dark},
      {"a solid light colour, dark mode or not",
       xfcePanel({{"/panels/panel-1/background-style", solid},
                  {"/panels/panel-1/background-rgba", rgba(0.94, 0.94, 0.94)},
                  {"/panels/dark-mode", true}}),
       light},
      {"a see-through colour shows what lies behind",
       xfcePanel(
           {{"/panels/panel-1/background-style", solid}, {"/panels/panel-1/background-rgba", rgba(0, 0, 0, 0.2)}}),
       unknown},
      {"the theme's background in dark mode", xfcePanel({{"/panels/dark-mode", true}}), dark},
      {"the theme's background in its light mode", xfcePanel({{"/panels/dark-mode", false}}), unknown},
      {"the theme's background, said outright",
       xfcePanel({{"/panels/panel-1/background-style", themed}, {"/panels/dark-mode", true}}), dark},
      {"a picture", xfcePanel({{"/panels/panel-1/background-style", picture}, {"/panels/dark-mode", true}}), unknown},
      {"the panel that holds the tray counts",
       xfcePanel({{"/panels", QVariantList{1, 2}},
                  {"/panels/panel-1/plugin-ids", QVariantList{1}},
                  {"/panels/panel-1/background-style", solid},
                  {"/panels/panel-1/background-rgba", rgba(0.94, 0.94, 0.94)},
                  {"/panels/panel-2/plugin-ids", QVariantList{2}},
                  {"/panels/panel-2/background-style", solid},
                  {"/panels/panel-2/background-rgba", rgba(0.1, 0.1, 0.1)}}),
       dark},
      {"the older tray plugin of its own",
       xfcePanel({{"/plugins/plugin-2", "statusnotifier"}, {"/panels/dark-mode", true}}), dark},
      {"no tray on any panel", xfcePanel({{"/plugins/plugin-2", "clock"}, {"/panels/dark-mode", true}}), unknown},
      {"no panels", QVariantMap(), unknown},
  };
  // Only the panel holding a systray or statusnotifier plugin is looked at. A see-through colour,
  // a picture or the theme's light mode gives unknown rather than light.
  for (const auto& row : rows) EXPECT_EQ(XfcePanelSettings::toneOf(row.properties), row.tone) << row.name;
}

TEST(PanelAppearance, KdesPanelByItsPlasmaThemeThenItsColourScheme) {
  // Builds plasmarc text naming a Plasma theme.
  auto theme = [](const char* name) { return QStringLiteral("[Theme]\nname=%1\n").arg(QLatin1String(name)); };
  // Builds kdeglobals text whose Window group carries the colour under test. BackgroundAlternate
  // and the View group's BackgroundNormal are decoys that must not be read.
  auto scheme = [](const char* window) {
    return QStringLiteral(
               "[General]\nColorScheme=Some\n\n[Colors:Window]\nBackgroundAlternate=1,2,3\n"
               "BackgroundNormal=%1\n\n[Colors:View]\nBackgroundNormal=255,255,255\n")
        .arg(QLatin1String(window));
  };
  struct Row {
    const char* name;
    // Each list holds one file's text per directory, the user's first and the system's after it,
    // so the first file that sets a value wins.
    QStringList plasmarc, kdeglobals;
    PanelTone tone;
  } rows[] = {
      {"a dark Plasma theme over a light scheme", {theme("breeze-dark")}, {scheme("239,240,241")}, dark},
      {"a light Plasma theme over a dark scheme", {theme("breeze-light")}, {scheme("49,54,59")}, light},
      {"the default theme follows the dark scheme", {theme("default")}, {scheme("49,54,59")}, dark},
      {"no theme set: the light scheme", {}, {scheme("239,240,241")}, light},
      {"the user's file before the system's", {}, {scheme("49,54,59"), scheme("239,240,241")}, dark},
      {"a colour with its alpha", {}, {scheme("20,20,20,255")}, dark},
      {"a colour that does not parse", {}, {scheme("dark")}, unknown},
      {"nothing", {}, {}, unknown},
  };
  // The theme decides when it names dark or light. "default" and a missing theme fall back to the
  // window colour's lightness; 49,54,59 reads dark and 239,240,241 light.
  for (const auto& row : rows) EXPECT_EQ(KdePanelSettings::toneOf(row.plasmarc, row.kdeglobals), row.tone) << row.name;

  // A key carrying a flag in brackets is still that key, name[de] belongs to one locale and is
  // skipped, and name in another group does not count.
  QString text = QStringLiteral("[Theme]\nname[de]=dunkel\nname[$e]=breeze-dark\n[Other]\nname=x\n");
  EXPECT_EQ(KdePanelSettings::iniValue(text, "Theme", "name"), QStringLiteral("breeze-dark"))
      << "flags read, another locale's key not";
  // A group that is absent yields an empty QString, not an error.
  EXPECT_EQ(KdePanelSettings::iniValue(text, "Missing", "name"), QString());
}

TEST(PanelAppearance, KdesSettingsAreFollowedWhenTheyChange) {
  test::TempDir user, system;
  test::writeText(system / "kdeglobals", "[Colors:Window]\nBackgroundNormal=239,240,241\n");
  // Directories are given user first, then system; the user one starts empty.
  KdePanelSettings kde({QString::fromStdString(user.path().string()), QString::fromStdString(system.path().string())});
  // Only the system kdeglobals is present here, so its light window colour tells.
  EXPECT_EQ(kde.tone(), light);
  // Saved as KDE saves: a new file renamed over the old place.
  test::writeText(user / "plasmarc.new", "[Theme]\nname=breeze-dark\n");
  // Renaming over the file replaces it with a new one, so following the change must survive the
  // old file going away.
  std::filesystem::rename(user / "plasmarc.new", user / "plasmarc");
  EXPECT_TRUE(waitUntil([&] { return kde.tone() == dark; }));
  // The same file rewritten in place must be noticed too; "default" falls back to the system's
  // light scheme.
  test::writeText(user / "plasmarc", "[Theme]\nname=default\n");
  EXPECT_TRUE(waitUntil([&] { return kde.tone() == light; })) << "and written in place";
}

class PanelAppearanceTest : public ::testing::Test {
 protected:
  // Tests here need a session bus for the fake services and are skipped without one.
  void SetUp() override { OVEL_SKIP_WITHOUT(test::busMissing()); }

  // Each test starts on XFCE, so xfconf's panel properties count unless a test sets another
  // desktop over it.
  test::ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "XFCE"};
};

// A solid, opaque, near-black panel 1, which holds the tray.
const QVariantMap kDarkXfcePanel = xfcePanel(
    {{"/panels/panel-1/background-style", 1u}, {"/panels/panel-1/background-rgba", rgba(0.06, 0.06, 0.06)}});

TEST_F(PanelAppearanceTest, WithoutPanelSettingsTheWindowsAppearanceTells) {
  // As these tests read the portal, scheme 1 means dark windows and 2 light ones.
  test::FakePortal portal(1);
  ASSERT_TRUE(portal.ready());
  PanelAppearance panel;
  QSignalSpy changes(&panel, &PanelAppearance::changed);
  ASSERT_TRUE(waitUntil([&] { return panel.tone() == dark; })) << "the preference for dark, read at start";
  portal.setColorScheme(2);
  ASSERT_TRUE(waitUntil([&] { return panel.tone() == light; })) << "and followed when it changes";
  // Exactly two changes: unknown to dark at start, then dark to light.
  EXPECT_EQ(changes.size(), 2);
}

TEST_F(PanelAppearanceTest, XfcesPanelWinsOverTheWindowsAppearance) {
  // Light windows on a dark panel: the portal speaks of the windows.
  test::FakePortal portal(2);
  test::FakeXfconf xfconf(kDarkXfcePanel);
  ASSERT_TRUE(portal.ready() && xfconf.ready());
  PanelAppearance panel;
  // The portal's and xfconf's answers come asynchronously, so the panel cannot be settled straight
  // after construction.
  EXPECT_FALSE(panel.isSettled()) << "the answers are on their way";
  QSignalSpy settled(&panel, &PanelAppearance::settled);
  ASSERT_TRUE(waitUntil([&] { return panel.isSettled(); }));
  EXPECT_EQ(panel.tone(), dark) << "settled in the panel's tone, not the windows'";
  // settled is emitted once only, even after further changes.
  EXPECT_EQ(settled.size(), 1);
  xfconf.setPanelProperty("/panels/panel-1/background-rgba", rgba(0.9, 0.9, 0.9));
  EXPECT_TRUE(waitUntil([&] { return panel.tone() == light; })) << "followed when it changes";
  portal.setColorScheme(1);
  // Gives the portal's change time to arrive; the solid light panel keeps the tone light
  // regardless.
  test::spinFor(std::chrono::milliseconds(300));
  EXPECT_EQ(panel.tone(), light) << "dark windows leave the light panel light";
}

TEST_F(PanelAppearanceTest, ABusyStartUsesUpNoneOfTheWaitForTheDesktop) {
  // The program may be busy for longer than the wait before its event loop
  // first runs; the desktop's answer, on its way all along, still counts.
  test::FakePortal portal(1);
  ASSERT_TRUE(portal.ready());
  PanelAppearance panel;
  PanelTone settledIn = unknown;
  QObject::connect(&panel, &PanelAppearance::settled, [&] { settledIn = panel.tone(); });
  // Blocks the thread without running events for longer than the panel waits for answers. Settling
  // must still use the portal's answer, which was on its way all along, and not time out into
  // unknown.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(waitUntil([&] { return panel.isSettled(); }));
  EXPECT_EQ(settledIn, dark) << "settled on the desktop's answer";
}

TEST_F(PanelAppearanceTest, XfcesPanelSettingsCountOnlyOnXfce) {
  // Thunar or another of XFCE's programs started xfconfd, which still holds
  // the dark panel of an earlier XFCE session.
  test::FakePortal portal(2);
  test::FakeXfconf xfconf(xfcePanel({{"/panels/dark-mode", true}}));
  ASSERT_TRUE(portal.ready() && xfconf.ready());
  for (const char* desktop : {"KDE", "LXQt", "ubuntu:GNOME-Flashback"}) {
    SCOPED_TRACE(desktop);
    // Overrides the fixture's XFCE for this pass of the loop only.
    test::ScopedEnv other{"XDG_CURRENT_DESKTOP", desktop};
    PanelAppearance panel;
    ASSERT_TRUE(waitUntil([&] { return panel.isSettled(); }));
    EXPECT_EQ(panel.tone(), light) << "the windows' light appearance tells, not XFCE's old panel";
  }
  // A colon-separated list counts as XFCE when one of its names is XFCE.
  test::ScopedEnv xfce{"XDG_CURRENT_DESKTOP", "X-Cinnamon:XFCE"};
  PanelAppearance panel;
  EXPECT_TRUE(waitUntil([&] { return panel.isSettled() && panel.tone() == dark; })) << "on XFCE it does";
}

TEST_F(PanelAppearanceTest, OnKdeThePlasmaPanelsColourSchemeTells) {
  test::TempDir config;
  test::writeText(config / "kdeglobals", "[Colors:Window]\nBackgroundNormal=49,54,59\n");
  test::ScopedEnv kde{"XDG_CURRENT_DESKTOP", "KDE"};
  // Points the config home at the temp directory, so the panel reads this kdeglobals as the
  // user's.
  test::ScopedEnv home{"XDG_CONFIG_HOME", config.path().string()};
  test::FakePortal portal(2);
  ASSERT_TRUE(portal.ready());
  PanelAppearance panel;
  ASSERT_TRUE(waitUntil([&] { return panel.isSettled(); }));
  // The dark window colour in kdeglobals beats the portal's light windows, scheme 2.
  EXPECT_EQ(panel.tone(), dark) << "over the light windows";
  test::writeText(config / "kdeglobals", "[Colors:Window]\nBackgroundNormal=239,240,241\n");
  EXPECT_TRUE(waitUntil([&] { return panel.tone() == light; })) << "followed when it changes";
}

// Neither the portal nor xfconf is running, so there is nothing to wait for.
TEST_F(PanelAppearanceTest, WhereNothingTellsTheToneIsUnknown) {
  PanelAppearance panel;
  EXPECT_TRUE(waitUntil([&] { return panel.isSettled(); })) << "nothing to wait for";
  EXPECT_EQ(panel.tone(), unknown);
  panel.setSeenPanel(kDark);
  // The seen colour takes effect at once, without waiting on events.
  EXPECT_EQ(panel.tone(), dark) << "until the panel is seen";
}

}  // namespace
}  // namespace ovel
