/*
 * Assembles the settings content from three tabs, each wrapped in a scroll area that only scrolls
 * vertically. Tab icons are painted in the primary colour at construction, on each palette change
 * and on rebuild, so they follow the appearance. Focus moves in reading order within the shown
 * tab, and page keys scroll that tab's area. Each non-spontaneous show refreshes the integrations
 * and clears focus.
 */
#include "settings/SettingsView.h"

#include <QEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "model/Integrations.h"
#include "settings/AboutTab.h"
#include "settings/ClaudeCodeTab.h"
#include "settings/GeneralTab.h"
#include "ui/Focus.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

namespace ovel {
namespace {

constexpr int kTabSymbol = 16;
// Indexed by tab position, so its order and count must match the three tabs added in the
// constructor.
constexpr Symbol kTabSymbols[] = {Symbol::gearshape, Symbol::terminal, Symbol::infoCircle};

QScrollArea* scrolling(QWidget* page) {
  auto* scroll = new QScrollArea;
  // The page stretches to the area's width, which with the horizontal bar off leaves only vertical
  // scrolling.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Tab goes from control to control; the page follows the focus.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(page);
  keepFocusInView(scroll);
  return scroll;
}

}  // namespace

SettingsView::SettingsView(Preferences& preferences, Integrations& integrations, UsageModel& model, QWidget* parent)
    : QWidget(parent),
      integrations_(integrations),
      tabs_(new QTabWidget),
      general_(new GeneralTab(preferences, integrations, model)),
      claudeCode_(new ClaudeCodeTab(preferences, integrations, model)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  tabs_->setDocumentMode(true);
  tabs_->addTab(scrolling(general_), QStringLiteral("General"));
  tabs_->addTab(scrolling(claudeCode_), QStringLiteral("Claude Code"));
  tabs_->addTab(scrolling(new AboutTab), QStringLiteral("About"));
  paintTabIcons();
  layout->addWidget(tabs_);
  setMinimumSize(480, 460);
}

// The tabs stand in the order of the enumeration.
void SettingsView::showTab(SettingsTab tab) { tabs_->setCurrentIndex(static_cast<int>(tab)); }

SettingsTab SettingsView::shownTab() const { return static_cast<SettingsTab>(tabs_->currentIndex()); }

void SettingsView::rebuild() {
  paintTabIcons();
  general_->refresh();
  claudeCode_->refresh();
  // showSearch is called besides refresh because refresh does not repeat the disk search for the
  // command.
  claudeCode_->showSearch();
}

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once per appearance, so that the login item and the connection are
  // current whenever the window is shown.
  if (!event->spontaneous()) integrations_.refresh();
  if (!event->spontaneous()) focusNoControl(this);
}

void SettingsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) paintTabIcons();
}

bool SettingsView::focusNextPrevChild(bool next) {
  // When the reading-order move does not take place, Qt's own focus chain decides.
  return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
  // Every tab page is a scroll area, so the cast finds the shown one; keys it does not use for
  // paging go to the base class.
  if (!scrollByPageKey(qobject_cast<QScrollArea*>(tabs_->currentWidget()), event)) QWidget::keyPressEvent(event);
}

void SettingsView::paintTabIcons() {
  QColor color = Theme::role(ColorRole::primary, palette());
  for (int tab = 0; tab < tabs_->count(); ++tab)
    tabs_->setTabIcon(tab, symbolIcon(kTabSymbols[tab], kTabSymbol, color));
}

}  // namespace ovel
