/*
 * Checks Theme's colour and font tables and the palettes built from them, for light and dark
 * appearance. Most tests compare Theme functions with fixed values or with each other.
 * Theme::contrast, the WCAG contrast ratio, sets minimum readability for text roles, tooltips and
 * selections. DrawnCheckBox renders a real checkbox on a Card in a themed host and measures pixel
 * lightness. over() composites a translucent role colour onto an opaque background, so contrast is
 * measured on the colour actually seen.
 */
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/Card.h"
#include "ui/ThemeColor.h"

namespace ovel {
namespace {

// Checks the steer colour beyond any finite factor.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Builds a colour from 0-to-1 components.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

TEST(ThemeTest, StatusColoursPerAppearance) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // Comfortable, at-risk and limited map to the brand, orange and red in both appearances. Watch
    // has its own pair, pinned below.
    EXPECT_EQ(Theme::color(OvelStatus::comfortable, appearance), Theme::brand(appearance));
    EXPECT_EQ(Theme::color(OvelStatus::atRisk, appearance), Theme::systemOrange(appearance));
    EXPECT_EQ(Theme::color(OvelStatus::limited, appearance), Theme::systemRed(appearance));
  }
  EXPECT_EQ(Theme::brand(Appearance::light), rgb(0.07, 0.62, 0.50));
  EXPECT_EQ(Theme::brand(Appearance::dark), rgb(0.31, 0.84, 0.68));
  EXPECT_EQ(Theme::color(OvelStatus::watch, Appearance::light), rgb(0.78, 0.56, 0.00));
  EXPECT_EQ(Theme::color(OvelStatus::watch, Appearance::dark), rgb(0.98, 0.80, 0.30));
}

TEST(ThemeTest, SteerColourByFactor) {
  struct Row {
    double factor;
    QColor expected;
  } rows[] = {
      {-1, Theme::systemRed()},
      {0, Theme::systemRed()},
      {0.25, Theme::systemOrange()},
      {0.999, Theme::systemOrange()},
      {1, Theme::brand(Appearance::light)},
      {3, Theme::brand(Appearance::light)},
      {kInfinity, Theme::brand(Appearance::light)},
      {std::nan(""), Theme::brand(Appearance::light)},
  };
  // Factors of 0 or below are red, and those below 1 are orange. 1 and above, including infinity,
  // use the brand colour, and NaN also falls to the brand. The failure message prints the factor.
  for (const auto& row : rows) EXPECT_EQ(Theme::steerColor(row.factor, Appearance::light), row.expected) << row.factor;
}

TEST(ThemeTest, AppearanceFollowsThePalette) {
  // The appearance read back from each palette is the one it was built for.
  EXPECT_EQ(Theme::appearance(Theme::palette(Appearance::light)), Appearance::light);
  EXPECT_EQ(Theme::appearance(Theme::palette(Appearance::dark)), Appearance::dark);
}

TEST(ThemeTest, ContrastAsWcagMeasuresIt) {
  // Black on white is 21:1, the largest the WCAG ratio gives. Argument order does not matter, and
  // equal colours give exactly 1.
  EXPECT_NEAR(Theme::contrast(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(Theme::contrast(Qt::white, Qt::black), 21.0, 1e-9) << "either way round";
  EXPECT_NEAR(Theme::contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  EXPECT_NEAR(Theme::contrast(QColor(0xb9, 0xb8, 0xb8), QColor(0xf6, 0xf5, 0xf4)), 1.8, 0.05);
  EXPECT_EQ(Theme::contrast(QColor(0x3c, 0x3c, 0x3c), QColor(0x3c, 0x3c, 0x3c)), 1.0);
}

TEST(ThemeTest, WhatOpensInAWindowOfItsOwnReadsInBothPalettes) {
  // Live, the application draws in these palettes: menus, tooltips and a
  // field's selection show their roles, which the views never read.
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    QPalette palette = Theme::palette(appearance);
    // Selected text needs 3:1 against its highlight and tooltip text 7:1 against its base. The
    // tooltip base is dark exactly when the appearance is dark.
    EXPECT_GE(Theme::contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 3.0);
    EXPECT_GE(Theme::contrast(palette.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipBase)), 7.0);
    EXPECT_EQ(palette.color(QPalette::ToolTipBase).lightnessF() < 0.5, appearance == Appearance::dark)
        << "a tooltip in the windows' appearance";
  }
}

TEST(ThemeTest, DisabledControlsStepBackTheViewsRolesStayWhole) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    QPalette palette = Theme::palette(appearance);
    for (QPalette::ColorRole text : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
      QColor active = palette.color(QPalette::Active, text);
      QColor disabled = palette.color(QPalette::Disabled, text);
      // Disabled text keeps the active colour's RGB but has less than half its alpha.
      EXPECT_EQ(disabled.rgb(), active.rgb());
      EXPECT_LT(disabled.alphaF(), active.alphaF() / 2);
    }
    // A disabled field's base is the window colour.
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Base), palette.color(QPalette::Window));
    QPalette ofDisabled = palette;
    ofDisabled.setCurrentColorGroup(QPalette::Disabled);
    // Even with the disabled group current, the primary role returns the active window-text
    // colour.
    EXPECT_EQ(Theme::role(ColorRole::primary, ofDisabled), palette.color(QPalette::Active, QPalette::WindowText))
        << "the roles the views fade themselves stay whole";
  }
}

// The checkbox of a settings row as the snapshot palettes draw it: on a card,
// unchecked, enabled or not.
struct DrawnCheckBox {
  QImage image;
  QRect indicator;  // in the image
  QRect label;

  static DrawnCheckBox of(Appearance appearance, bool enabled) {
    QWidget host;
    // The palette and filled background make the grab show the themed window behind the card.
    host.setPalette(Theme::palette(appearance));
    host.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(12);
    column->addWidget(card);
    auto* box = new QCheckBox(QStringLiteral("Launch at login"));
    box->setEnabled(enabled);
    card->column()->addWidget(box);
    // Width 240, height from the size hint. Activating both layouts gives the box geometry without
    // showing anything.
    host.resize(240, host.sizeHint().height());
    column->activate();
    card->column()->activate();
    QStyleOptionButton option;
    // The option is taken from the box, so the sub-element rects are in box coordinates. They are
    // translated by the box's offset into image coordinates.
    option.initFrom(box);
    QPoint at = box->mapTo(&host, QPoint());
    return {host.grab().toImage(),
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(at),
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).translated(at)};
  }
  int lightness(QPoint at) const { return image.pixelColor(at).lightness(); }
  // The strongest difference between the label's pixels and the card.
  int labelContrast() const {
    // The label rect's top-right pixel is taken as the card's colour.
    int plate = lightness(label.topRight());
    int strongest = 0;
    // Takes the largest lightness difference from that colour over every pixel in the label rect.
    for (int y = label.top(); y <= label.bottom(); ++y)
      for (int x = label.left(); x <= label.right(); ++x)
        strongest = std::max(strongest, std::abs(lightness({x, y}) - plate));
    return strongest;
  }
};

TEST(ThemeTest, CheckboxesReadOnTheirCardsEnabledOrNot) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    DrawnCheckBox enabled = DrawnCheckBox::of(appearance, true);
    DrawnCheckBox disabled = DrawnCheckBox::of(appearance, false);
    QPoint inside = enabled.indicator.center();
    // One indicator width left of the indicator's centre, which is taken to be on the card.
    QPoint beside = enabled.indicator.center() - QPoint(enabled.indicator.width(), 0);
    EXPECT_GE(std::abs(enabled.lightness(inside) - enabled.lightness(beside)), 16)
        << "an unchecked box stands out of the card";
    // The disabled label's strongest contrast must be under 60% of the enabled one's.
    EXPECT_LT(disabled.labelContrast(), enabled.labelContrast() * 0.6) << "a disabled label steps back";
    EXPECT_NE(disabled.lightness(inside), enabled.lightness(inside)) << "a disabled box looks disabled";
  }
}

TEST(ThemeTest, RolesStepBackFromTheText) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    QPalette palette = Theme::palette(appearance);
    QColor text = palette.color(QPalette::WindowText);
    EXPECT_EQ(Theme::role(ColorRole::primary, palette), text);
    EXPECT_EQ(Theme::role(ColorRole::windowBackground, palette), palette.color(QPalette::Window));
    // Starting at 1 makes secondary fainter than opaque. Each later role must be strictly fainter
    // than the one before.
    double previous = 1;
    for (ColorRole role : {ColorRole::secondary, ColorRole::tertiary, ColorRole::quaternary, ColorRole::fillQuinary}) {
      QColor color = Theme::role(role, palette);
      EXPECT_EQ(color.rgb(), text.rgb()) << "a role is the text colour, only fainter";
      EXPECT_LT(color.alphaF(), previous);
      previous = color.alphaF();
    }
  }
}

// `top` laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
  // Source-over blending onto an opaque colour. With alpha 0.25, red 1 over red 0 gives 1 * 0.25 +
  // 0 * 0.75 = 0.25. The result is opaque.
  double a = top.alphaF();
  auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
  return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                          static_cast<float>(mix(top.greenF(), bottom.greenF())),
                          static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

// Tertiary text (section labels, "= avg", About's last line) reads at 3:1
// at least on the window and on a card, light and dark, and secondary text
// stands a clear step above it.
TEST(ThemeTest, TertiaryTextReadsAtThreeToOneAStepBelowSecondary) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
    QPalette palette = Theme::palette(appearance);
    QColor window = Theme::role(ColorRole::windowBackground, palette);
    // A card is the quinary fill laid over the window.
    QColor card = over(Theme::role(ColorRole::fillQuinary, palette), window);
    for (const QColor& background : {window, card}) {
      double tertiary = Theme::contrast(over(Theme::role(ColorRole::tertiary, palette), background), background);
      double secondary = Theme::contrast(over(Theme::role(ColorRole::secondary, palette), background), background);
      EXPECT_GE(tertiary, 3.0);
      // Secondary must reach 1.25 times tertiary's contrast, and tertiary stays between 3 and 4.
      EXPECT_GE(secondary, tertiary * 1.25) << "a step above: " << secondary << " against " << tertiary;
      EXPECT_LE(tertiary, 4.0) << "tertiary still steps back";
    }
  }
}

TEST(ThemeTest, ThemeColorResolvesAgainstThePalette) {
  QPalette light = Theme::palette(Appearance::light);
  QPalette dark = Theme::palette(Appearance::dark);
  EXPECT_EQ(ThemeColor::brand().resolve(dark), Theme::brand(Appearance::dark));
  EXPECT_EQ(ThemeColor::status(OvelStatus::watch).resolve(light), Theme::color(OvelStatus::watch, Appearance::light));
  // 0.5 falls in the orange band of the steer table above.
  EXPECT_EQ(ThemeColor::steer(0.5).resolve(dark), Theme::systemOrange(Appearance::dark));
  EXPECT_EQ(ThemeColor::of(ColorRole::secondary).resolve(dark), Theme::role(ColorRole::secondary, dark));
  // On a fixed colour like the brand, withAlpha sets the alpha outright.
  EXPECT_NEAR(ThemeColor::brand().withAlpha(0.1).resolve(light).alphaF(), 0.1, 0.005);
  // On a role, withAlpha multiplies the role's own alpha: half of secondary's.
  EXPECT_NEAR(ThemeColor::of(ColorRole::secondary).withAlpha(0.5).resolve(light).alphaF(),
              Theme::role(ColorRole::secondary, light).alphaF() * 0.5, 0.005);
  EXPECT_EQ(ThemeColor::fixed(Qt::blue).resolve(dark), QColor(Qt::blue));
}

TEST(ThemeTest, TextStylesInLogicalPixels) {
  struct Row {
    TextStyle style;
    int pixels;
  } rows[] = {{TextStyle::title2, 17},  {TextStyle::headline, 13}, {TextStyle::subheadline, 11}, {TextStyle::body, 13},
              {TextStyle::callout, 12}, {TextStyle::caption, 10},  {TextStyle::caption2, 10}};
  // Sizes are pixel sizes, so they do not depend on the screen's point scaling.
  for (const auto& row : rows) EXPECT_EQ(Theme::font(row.style).pixelSize(), row.pixels);
  EXPECT_EQ(Theme::font(TextStyle::headline).weight(), QFont::DemiBold);
  // An explicit weight overrides the style's default.
  EXPECT_EQ(Theme::font(TextStyle::caption, QFont::Medium).weight(), QFont::Medium);
}

TEST(ThemeTest, FiguresGetFixedDigitsWhereAFontHasThem) {
  // A figure font takes a pixel size and is DemiBold.
  QFont figure = Theme::figureFont(40);
  EXPECT_EQ(figure.pixelSize(), 40);
  EXPECT_EQ(figure.weight(), QFont::DemiBold);
  // The test machine has DejaVu Sans, whose digits are tabular.
  EXPECT_TRUE(Theme::hasFixedDigits(figure));
}

}  // namespace
}  // namespace ovel
