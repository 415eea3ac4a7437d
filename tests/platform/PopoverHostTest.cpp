// Where the popover goes, and its open/close life, on the offscreen platform.
#include "platform/PopoverHost.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "support/TestDesktop.h"

namespace ovel {
namespace {

TEST(PopoverHost, PlacementKeepsToTheScreenAndTheAnchor) {
  // A 30-px panel at the top of an 800-px-tall screen: the available area starts at y 30.
  const QRect belowTopPanel(0, 30, 1280, 770);
  // A 30-px panel at the bottom of the same screen: the area ends at y 769.
  const QRect aboveBottomPanel(0, 0, 1280, 770);
  // A 30-px panel at the left of a 1366-px-wide screen.
  const QRect besideLeftPanel(30, 0, 1336, 768);
  // A 30-px panel at the right: the area ends at x 1335.
  const QRect besideRightPanel(0, 0, 1336, 768);
  struct Case {
    const char* name;
    // The popover's size.
    QSize size;
    // The icon's or the pointer's rectangle.
    QRect anchor;
    // The screen's area outside the panels.
    QRect available;
    // The popover's top-left corner.
    QPoint expected;
  } cases[] = {
      {"under an icon in a top panel", {300, 400}, {600, 4, 22, 22}, belowTopPanel, {460, 30}},
      {"at the right edge", {300, 400}, {1256, 4, 22, 22}, belowTopPanel, {980, 30}},
      {"at the left edge", {300, 400}, {2, 4, 22, 22}, belowTopPanel, {0, 30}},
      {"above an icon in a bottom panel", {300, 400}, {600, 774, 22, 22}, aboveBottomPanel, {460, 370}},
      {"at the cursor in the upper half", {300, 400}, {640, 300, 1, 1}, belowTopPanel, {490, 301}},
      {"at the cursor in the lower half", {300, 400}, {640, 700, 1, 1}, belowTopPanel, {490, 300}},
      {"larger than the screen", {2000, 900}, {600, 4, 22, 22}, belowTopPanel, {0, 30}},
      {"beside an icon in a left panel", {300, 400}, {4, 500, 22, 22}, besideLeftPanel, {30, 310}},
      {"beside an icon in a left panel the area holds", {300, 400}, {4, 500, 22, 22}, {0, 0, 1366, 768}, {26, 310}},
      {"beside an icon high in a left panel", {300, 400}, {4, 4 + 40, 22, 22}, besideLeftPanel, {30, 0}},
      {"beside an icon low in a right panel", {300, 400}, {1340, 700, 22, 22}, besideRightPanel, {1036, 368}},
      {"tall beside an icon just below the middle", {300, 700}, {4, 400, 22, 22}, besideLeftPanel, {30, 60}},
  };
  // The expectations centre the popover on the anchor and then keep it inside the area. Under a
  // top icon, the anchor's QRect centre x is 610, and 610 - 150 = 460, at y 30. At the right edge,
  // 1266 - 150 = 1116 would overrun 1280, so x is 1280 - 300 = 980. Above a bottom icon, y is 770
  // - 400 = 370. Beside a right-panel icon, x is held to 1336 - 300 = 1036, and y is 710 - 200 =
  // 510, held to 768 - 400 = 368.
  for (const auto& c : cases) EXPECT_EQ(PopoverHost::placement(c.size, c.anchor, c.available), c.expected) << c.name;
}

// An area that still covers the item's panel loses the panel's strip up to the item's far edge. A
// point anchor, or an area that already leaves the panel out, is kept as it is.
TEST(PopoverHost, TheUsableAreaLeavesTheItemsPanelClear) {
  const QRect screen(0, 0, 1366, 768);
  struct Case {
    const char* name;
    QRect anchor;
    QRect available;
    QRect expected;
  } cases[] = {
      {"an item in a top panel the screen's area still holds", {1300, 4, 22, 22}, screen, {0, 26, 1366, 742}},
      {"an item in a bottom panel", {1300, 742, 22, 22}, screen, {0, 0, 1366, 742}},
      {"a top panel already outside the area", {1300, 4, 22, 22}, {0, 30, 1366, 738}, {0, 30, 1366, 738}},
      {"a bottom panel already outside the area", {1300, 742, 22, 22}, {0, 0, 1366, 738}, {0, 0, 1366, 738}},
      {"a point: the cursor or a click", {640, 300, 1, 1}, screen, screen},
      {"an item just below the middle of a left panel: the whole height",
       {4, 400, 22, 22},
       {30, 0, 1336, 768},
       {30, 0, 1336, 768}},
      {"a left panel the screen's area still holds", {4, 400, 22, 22}, screen, {26, 0, 1340, 768}},
      {"a right panel", {1340, 400, 22, 22}, {0, 0, 1336, 768}, {0, 0, 1336, 768}},
      {"a right panel the screen's area still holds", {1340, 400, 22, 22}, screen, {0, 0, 1340, 768}},
      {"an item in the corner of a top panel is under it", {2, 2, 22, 22}, screen, {0, 24, 1366, 744}},
  };
  // A top-panel item spanning y 4 to 25 moves the top to 26, leaving 742 rows. A left-panel item
  // spanning x 4 to 25 gives x 26 and width 1340. An item at (2, 2) in the corner counts as being
  // in a top panel: the top becomes 24, and the left edge is not trimmed.
  for (const auto& c : cases) EXPECT_EQ(PopoverHost::usableArea(c.anchor, c.available), c.expected) << c.name;
}

// On the layer surface the popover is placed by two screen edges and margins, not by a position.
// Placement is given as edges, margins and size.
TEST(PopoverHost, OnTheTopLayerItHangsFromTheCornerOnThePanelsEdge) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(340, 800);
  using Placement = LayerSurface::Placement;
  struct Case {
    const char* name;
    QRect anchor;
    Placement expected;
  } cases[] = {
      {"nothing tells: top right", {}, {Qt::TopEdge | Qt::RightEdge, {}, size}},
      {"the corner standing in for an item",
       PopoverHost::cornerAnchor(screen),
       {Qt::TopEdge | Qt::RightEdge, {}, size}},
      {"a click low at the right (Plasma's panel)",
       {1704, 1058, 1, 1},
       {Qt::BottomEdge | Qt::RightEdge, {0, 0, 46, 0}, size}},
      {"a click at the top left", {40, 10, 1, 1}, {Qt::TopEdge | Qt::LeftEdge, {0, 0, 0, 0}, size}},
      {"an item in a top panel left of the middle",
       {600, 4, 22, 22},
       {Qt::TopEdge | Qt::LeftEdge, {440, 0, 0, 0}, size}},
      {"an item in a left panel low down", {4, 900, 22, 22}, {Qt::LeftEdge | Qt::BottomEdge, {0, 0, 0, 0}, size}},
  };
  // With size 340 wide, a click at x 1704 gives a third margin of 1920 - 1704 - 170 = 46. A click
  // at x 40 would need 40 - 170 and gets 0. An item in a top panel centred at 610 gets 610 - 170 =
  // 440.
  for (const auto& c : cases) EXPECT_EQ(PopoverHost::layerPlacement(size, c.anchor, screen), c.expected) << c.name;
  // Where the compositor lays it over the panels (KWin over Plasma's), a
  // click on the item keeps it off the panel the click tells of.
  const Case overPanels[] = {
      {"a click on Plasma's 44-px panel at the bottom",
       {1704, 1057, 1, 1},
       {Qt::BottomEdge | Qt::RightEdge, {0, 0, 46, 45}, size}},
      {"a click on a top panel", {40, 10, 1, 1}, {Qt::TopEdge | Qt::LeftEdge, {0, 21, 0, 0}, size}},
      {"a pointer far from every edge", {900, 700, 1, 1}, {Qt::BottomEdge | Qt::LeftEdge, {730, 0, 0, 0}, size}},
      {"the corner standing in for an item tells of no panel",
       PopoverHost::cornerAnchor(screen),
       {Qt::TopEdge | Qt::RightEdge, {}, size}},
  };
  // The last argument says the surface lies over the panels, so the click's distance to its panel
  // edge also sets a margin on that edge.
  for (const auto& c : overPanels)
    EXPECT_EQ(PopoverHost::layerPlacement(size, c.anchor, screen, true), c.expected) << c.name;
  EXPECT_EQ(PopoverHost::cornerAnchor({0, 30, 1920, 1050}), QRect(1888, 30, 32, 32));
}

TEST(PopoverHost, ShowsItsContentAtTheAnchorAndTellsWhenClosed) {
  PopoverHost popover;
  auto* content = new QLabel(QStringLiteral("content"));
  content->setFixedSize(240, 160);
  popover.setContent(content);
  QSignalSpy closed(&popover, &PopoverHost::closed);

  QRect anchor(300, 0, 22, 22);
  // The window takes the content's fixed size and the position placement gives on the primary
  // screen's available area.
  popover.show(anchor);
  ASSERT_TRUE(popover.isShown());
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(popover.window()->size(), QSize(240, 160));
  EXPECT_EQ(popover.window()->pos(), PopoverHost::placement({240, 160}, anchor, available));

  // Closing emits closed exactly once.
  popover.close();
  EXPECT_FALSE(popover.isShown());
  EXPECT_EQ(closed.count(), 1);

  // A QPointer turns null when its object is deleted, so this shows that setContent destroys the
  // content it replaces.
  QPointer<QLabel> old = content;
  popover.setContent(new QLabel(QStringLiteral("newer")));
  EXPECT_TRUE(old.isNull()) << "replaced content is not leaked";
}

// Content that would rather be taller than any screen, and can do with less.
class TallContent final : public QWidget {
 public:
  // Asks for 5000 px of height but accepts as little as 50.
  QSize sizeHint() const override { return {240, 5000}; }
  QSize minimumSizeHint() const override { return {240, 50}; }
};

// For a top icon, a bottom icon and a point in the middle, the window is exactly as tall as the
// usable area, not the 5000 px asked for, and lies wholly inside it.
TEST(PopoverHost, NeverTallerThanTheScreenItOpensOn) {
  PopoverHost popover;
  popover.setContent(new TallContent);
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (QRect anchor : {QRect(300, 0, 22, 22), QRect(300, available.bottom() - 22, 22, 22), QRect(300, 300, 1, 1)}) {
    popover.show(anchor);
    QRect usable = PopoverHost::usableArea(anchor, available);
    EXPECT_EQ(popover.window()->height(), usable.height());
    EXPECT_TRUE(usable.contains(popover.window()->geometry())) << "under or above the anchor, on the screen";
    popover.close();
  }
}

// A column like the popover's: fixed width, a card holding a wrapped
// message, and a footer.
struct Column {
  // Members are built in declaration order, so content exists before the layout that takes it as
  // parent, and the card exists before cardLayout.
  QWidget* content = new QWidget;
  QVBoxLayout* layout = new QVBoxLayout(content);
  QFrame* card = new QFrame;
  QVBoxLayout* cardLayout = new QVBoxLayout(card);
  QLabel* message = new QLabel(QStringLiteral("Reading your usage\u2026"));
  QLabel* footer = new QLabel(QStringLiteral("Dashboard    Settings    Quit"));

  Column() {
    // With the width fixed, the height of the wrapped labels is set by their text, so longer text
    // makes the column taller.
    content->setFixedWidth(300);
    message->setWordWrap(true);
    cardLayout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("No usage data yet")));
    layout->addWidget(card);
    layout->addWidget(footer);
  }
  // A failed probe says why, at length.
  void fail() {
    // Repeated three times, so the message wraps over several lines at 300 px.
    message->setText(QStringLiteral("Couldn't find the claude command. Install Claude Code, or set its path in "
                                    "Settings. ")
                         .repeated(3));
  }
  // And a second message comes below the first.
  QLabel* addNote() {
    // Added while the popover is open, so the window has to grow without being shown again.
    auto* note = new QLabel(QStringLiteral("A note that also wraps over a line or two of the card. ").repeated(2));
    note->setWordWrap(true);
    cardLayout->addWidget(note);
    return note;
  }
};

// The whole of `child` lies inside the window, at no less than its height
// for its width.
void expectWhole(const PopoverHost& popover, const QWidget* child, const char* what) {
  // The child's rectangle in the window's coordinates.
  QRect place(child->mapTo(popover.window(), QPoint()), child->size());
  EXPECT_TRUE(popover.window()->rect().contains(place)) << what;
  // A wrapping label reports its height for its present width; other widgets fall back to their
  // size hint.
  int wanted = child->hasHeightForWidth() ? child->heightForWidth(child->width()) : child->sizeHint().height();
  EXPECT_GE(child->height(), wanted) << what;
}

// The anchor sits at the bottom of the area, so each growth must move the window up. The message
// grows between showings, and then a note is added while the popover is open; after each, the
// window must be taller, hold the changed widgets whole and stand where placement puts its new
// size.
TEST(PopoverHost, TakesItsContentsSizeOnEveryShowingAndWhileOpen) {
  PopoverHost popover;
  Column column;
  popover.setContent(column.content);
  // Above an icon in a bottom panel: a taller window starts higher.
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QRect anchor(300, available.bottom() - 22, 22, 22);
  popover.show(anchor);
  int shortHeight = popover.window()->height();
  popover.close();

  column.fail();
  popover.show(anchor);
  EXPECT_GT(popover.window()->height(), shortHeight);
  expectWhole(popover, column.message, "message");
  expectWhole(popover, column.footer, "footer after growing while closed");
  EXPECT_EQ(popover.window()->pos(), PopoverHost::placement(popover.window()->size(), anchor, available));

  QLabel* note = column.addNote();
  int before = popover.window()->height();
  // The resize after the note arrives through the event loop, so the height is awaited rather than
  // read at once.
  ASSERT_TRUE(test::waitUntil([&] { return popover.window()->height() > before; }));
  expectWhole(popover, note, "note");
  expectWhole(popover, column.footer, "footer after growing while open");
  EXPECT_EQ(popover.window()->pos(), PopoverHost::placement(popover.window()->size(), anchor, available))
      << "moved up for its new size";
}

}  // namespace
}  // namespace ovel
