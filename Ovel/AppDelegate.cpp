/*
 * Wires the tray application together. DesktopServices::standard only supplies factories, for the
 * tray item, notices, autostart, the wake and clock watchers and the hot key; AppDelegate calls
 * them in its constructor and in applicationDidFinishLaunching. The usage model is built by
 * model() on first use, and launching connects its changed signal to redrawing the tray and
 * evaluating notices. Callbacks handed to other objects go through weakly() or settingsOpener(),
 * which hold a QPointer, so a call that comes after the delegate is gone does nothing. The
 * settings and dashboard windows are built on first open and built again only after they have been
 * deleted.
 */
#include "AppDelegate.h"

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "Snapshot.h"
#include "core/engine/EngineConstants.h"
#include "core/engine/OvelPaths.h"
#include "dashboard/DashboardView.h"
#include "model/DefaultsStore.h"
#include "model/Demo.h"
#include "model/Format.h"
#include "model/Log.h"
#include "model/UsageModel.h"
#include "platform/AutostartLoginItem.h"
#include "platform/ClockStepWatcher.h"
#include "platform/PopoverHost.h"
#include "platform/SleepWatcher.h"
#include "platform/WindowFrames.h"
#include "popover/PopoverView.h"
#include "settings/GeneralTab.h"
#include "settings/SettingsView.h"
#include "tray/MenuBarGlyph.h"
#include "ui/Theme.h"
#include "ui/ViewSupport.h"

namespace ovel {
namespace {

// Milliseconds after launch before --show-dashboard opens the dashboard; --show-popover waits for
// the longer delay on the next line.
constexpr int kShowDashboardDelay = 1000;
constexpr int kShowPopoverDelay = 4000;

// Marks for a light or a dark panel, or for one whose tone nothing tells.
std::optional<Appearance> appearanceOf(PanelTone tone) {
  // PanelTone::unknown falls through to nullopt, so the tray items are painted with no appearance
  // given.
  switch (tone) {
    case PanelTone::light: return Appearance::light;
    case PanelTone::dark: return Appearance::dark;
    case PanelTone::unknown: break;
  }
  return std::nullopt;
}

// What the settings window says of a shortcut that does not work
// everywhere; nothing where there is no display to take it from.
QString hotKeyProblemText(const HotKey* hotKey) {
  // Where nothing takes the key, the desktop's own shortcut can start Ovel,
  // and a second start opens the popover.
  const QString ownShortcut = QStringLiteral(
      " To open Ovel from the keyboard, add a shortcut in the desktop's keyboard settings that runs the command "
      "\u201COvel\u201D: starting Ovel while it runs opens it.");
  // A null hotKey, as in a snapshot run where none is registered, reads as Problem::none and gives
  // the empty text.
  switch (hotKey ? hotKey->problem() : HotKey::Problem::none) {
    case HotKey::Problem::heldElsewhere:
      return QStringLiteral("Ctrl+Alt+P is in use by another program, so it can't open Ovel.");
    case HotKey::Problem::noSuchKey: return QStringLiteral("Ctrl+Alt+P can't open Ovel: the keyboard has no P key.");
    case HotKey::Problem::noPortal:
      return QStringLiteral("Ctrl+Alt+P is unavailable: this Wayland desktop lets no program take a global shortcut.") +
             ownShortcut;
    case HotKey::Problem::onlyWhileX11HasFocus:
      return QStringLiteral(
                 "Ctrl+Alt+P opens Ovel only while an X11 window has the focus: this Wayland desktop lets no "
                 "program take a global shortcut.") +
             ownShortcut;
    case HotKey::Problem::refusedByDesktop:
      return QStringLiteral("The desktop did not give Ctrl+Alt+P to Ovel.") + ownShortcut;
    // Neither of these shows any text in the settings window.
    case HotKey::Problem::none:
    case HotKey::Problem::noX11: break;
  }
  return {};
}

}  // namespace

// Building this struct creates nothing: each field is a factory that the delegate calls later, and
// tests can swap any one of them.
DesktopServices DesktopServices::standard() {
  DesktopServices services;
  services.makeStatusItem = []() -> std::unique_ptr<StatusItem> {
    // Off screen there is no tray to dock in.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return nullptr;
    return std::make_unique<TrayStatusItem>();
  };
  services.makeNotificationCenter = [] {
    // Notices go over the D-Bus session bus under the name "ovel", with a 64-pixel image of the
    // built-in icon.
    return FreedesktopNotificationCenter::create(QDBusConnection::sessionBus(), QStringLiteral("ovel"),
                                                 QIcon(QStringLiteral(":/ovel.svg")).pixmap(64).toImage());
  };
  services.makeLoginItem = [](const AppBundle& bundle) -> std::unique_ptr<LoginItem> {
    // Without a bundle identifier there is no login item, and Integrations is given null.
    if (!bundle.identifier) return nullptr;
    return std::make_unique<AutostartLoginItem>(bundle.executable, *bundle.identifier);
  };
  services.watchWake = [](std::function<void()> onWake) {
    auto watcher = std::make_unique<SleepWatcher>();
    // The watcher is also the connection's context, so the callback stops once the returned
    // watcher is destroyed.
    QObject::connect(watcher.get(), &SleepWatcher::didWake, watcher.get(), std::move(onWake));
    return watcher;
  };
  services.watchClockSteps = [](std::function<void(double)> onStep) {
    auto watcher = std::make_unique<ClockStepWatcher>();
    QObject::connect(watcher.get(), &ClockStepWatcher::stepped, watcher.get(), std::move(onStep));
    return watcher;
  };
  services.registerHotKey = [](std::function<void()> action) {
    // 'p' with Control and Alt is the Ctrl+Alt+P that hotKeyProblemText describes.
    return std::make_unique<HotKey>('p', HotKey::kControl | HotKey::kAlt, std::move(action));
  };
  services.makeModelServices = [] { return AppServices::standard(); };
  services.makeDefaults = [] { return std::make_unique<SettingsDefaultsStore>(); };
  services.makeWindowSettings = [] { return openUserSettings(); };
  return services;
}

void AppDelegate::identifyApplication() {
  QGuiApplication::setApplicationName(QStringLiteral("Ovel"));
  QGuiApplication::setOrganizationName(QStringLiteral("Ovel"));
  QGuiApplication::setDesktopFileName(QStringLiteral("ovel"));
  QGuiApplication::setApplicationVersion(AppBundle::version());
  // The installed theme icon, else the one built in.
  QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ovel"), QIcon(QStringLiteral(":/ovel.svg"))));
}

AppDelegate::AppDelegate(std::vector<std::string> arguments, AppBundle bundle, DesktopServices services)
    : arguments_(std::move(arguments)), bundle_(std::move(bundle)), services_(std::move(services)) {
  // Preferences reads from defaults_, so defaults_ has to exist first; the order of these members
  // follows from what each one takes.
  defaults_ = services_.makeDefaults();
  preferences_ = std::make_unique<Preferences>(*defaults_);
  integrations_ = std::make_unique<Integrations>(bundle_, services_.makeLoginItem(bundle_));
  // A notification centre only for a packaged application. A click on a
  // notice brings Ovel up as a second start does.
  if (bundle_.identifier) center_ = services_.makeNotificationCenter();
  // reopen is wrapped in weakly, so a notice clicked after the delegate is destroyed calls
  // nothing.
  if (center_) center_->setOpenAction(weakly(&AppDelegate::reopen));
  // The notifier gets null when there is no centre; hasCenter() later decides whether
  // authorization is asked for.
  notifier_ = std::make_unique<Notifier>(center_.get());
  windowSettings_ = services_.makeWindowSettings();
  popover_ = std::make_unique<PopoverHost>();
  desktopAppearance_ = DesktopAppearance::shared();
  connect(desktopAppearance_.get(), &DesktopAppearance::changed, this, &AppDelegate::followDesktopAppearance);
  // Called once now, so the palette matches the desktop before any window exists; after that it
  // runs on each changed signal.
  followDesktopAppearance();
}

// The QPointer members do not own their windows, so the windows are deleted here by hand. The
// popover, whose content holds a reference to the model, is reset before any other member is
// destroyed.
AppDelegate::~AppDelegate() {
  // Windows show the model: they go before it. The hot key needs no
  // applicationWillTerminate() here: destroyed, it gives itself back.
  delete settingsWindow_.data();
  delete dashboardWindow_.data();
  popover_.reset();
}

// Only an exact whole argument matches, so "--show-dashboard=1" does not count.
bool AppDelegate::hasArgument(const char* flag) const {
  return std::find(arguments_.begin(), arguments_.end(), flag) != arguments_.end();
}

UsageModel& AppDelegate::model() {
  // The history store is made first because the model keeps a reference to it. Any early caller
  // builds both, for example opening the settings window before launch.
  if (!model_) {
    historyStore_ = std::make_unique<HistoryStore>(OvelPaths::history(), kHistoryRetention, kHistoryHeartbeat);
    model_ = std::make_unique<UsageModel>(*preferences_, *historyStore_, ResetPlanStore(OvelPaths::resetPlan()),
                                          OvelPaths::statusLineSnapshot(), services_.makeModelServices());
  }
  return *model_;
}

void AppDelegate::applicationDidFinishLaunching() {
  // Captured by the snapshot callback so it can tell whether the delegate still exists when the
  // images have been written.
  QPointer<AppDelegate> self(this);
  statusItem_ = services_.makeStatusItem();
  // On the offscreen platform statusItem_ is null, and all tray wiring is skipped; later code
  // checks it before use.
  if (statusItem_) {
    connect(statusItem_.get(), &StatusItem::activated, this, &AppDelegate::itemClicked);
    connect(statusItem_.get(), &StatusItem::panelAppearanceChanged, this, &AppDelegate::updateStatusItem);
    statusItem_->setMenuActions({
        {QStringLiteral("Open Ovel"), weakly(&AppDelegate::togglePopover)},
        {QStringLiteral("Dashboard"), weakly(&AppDelegate::openDashboard)},
        {QStringLiteral("Settings"), [opener = settingsOpener()] { opener(SettingsTab::general); }},
        {QString(), {}},
        {QStringLiteral("Quit Ovel"), [] { QApplication::quit(); }},
    });
  }
  // The items' tooltips would stay over the open popover, which holds the
  // pointer: they come back once it closes.
  connect(popover_.get(), &PopoverHost::closed, this, [this] {
    if (statusItem_) statusItem_->setToolTipsShown(true);
  });
  // The click that closed the popover never reaches the tray: on another
  // item it opens the popover there.
  connect(popover_.get(), &PopoverHost::dismissedByClick, this, [this](QPoint at) {
    // nullopt when no item is under the point or there is no tray. A click on the item the popover
    // was under leaves it closed.
    auto place = statusItem_ ? statusItem_->itemAt(at) : std::nullopt;
    if (place && place->item != popoverItem_) showPopover(place->geometry, place->item);
  });

  UsageModel& usage = model();
  // model() was called on the line above, so the model exists before the popover view takes a
  // reference to it.
  popover_->setContent(new PopoverView(usage, *integrations_, settingsOpener(), weakly(&AppDelegate::openDashboard)));
  // A snapshot run renders and quits: the shortcut stays free for the
  // running copy.
  if (!Snapshot::directory(arguments_)) hotKey_ = services_.registerHotKey(weakly(&AppDelegate::hotKeyPressed));
  // The desktop's portal answers later.
  if (hotKey_) connect(hotKey_.get(), &HotKey::problemChanged, this, &AppDelegate::showHotKeyProblem);
  // A wake goes to didWake, which refreshes the model only when its data is stale.
  wakeWatch_ = services_.watchWake(weakly(&AppDelegate::didWake));
  // A QPointer is captured directly here because weakly only takes members with no arguments, and
  // this call passes the step size.
  clockWatch_ = services_.watchClockSteps([self = QPointer<AppDelegate>(this)](double seconds) {
    if (self) self->model().clockStepped(seconds);
  });
  // Connected before the model starts below, so its very first change already redraws the tray and
  // checks notices.
  connect(&usage, &UsageModel::changed, this, &AppDelegate::modelDidChange);
  integrations_->refresh();
  // Notices are first evaluated once authorization answers; with no centre, permission is never
  // asked for.
  if (notifier_->hasCenter()) notifier_->requestAuthorization(weakly(&AppDelegate::evaluateNotifications));
  observePreferences();
  // Draws the tray once now, before any data arrives, so the item is shown from launch.
  updateStatusItem();

  // A demo replaces the normal start; evaluateNotifications ignores demo data.
  if (auto scenario = Demo::requested(arguments_)) usage.startDemo(Demo::make(*scenario, systemNow()));
  else usage.start();

  // Started after the model, so polling sees it working. Status 1 if any file failed, else 0;
  // onSnapshotFinished, when set, takes the status in place of exiting.
  if (auto directory = Snapshot::directory(arguments_)) {
    Snapshot::run(usage, *integrations_, *preferences_, *directory, [self](std::vector<std::string> failed) {
      for (const std::string& file : failed) std::fprintf(stderr, "Ovel: couldn't write %s\n", file.c_str());
      int status = failed.empty() ? 0 : 1;
      if (self && self->onSnapshotFinished) self->onSnapshotFinished(status);
      else QApplication::exit(status);
    });
  }
  // Both timers use this as their context, so they do not fire once the delegate is destroyed.
  if (hasArgument("--show-dashboard")) QTimer::singleShot(kShowDashboardDelay, this, [this] { openDashboard(); });
  if (hasArgument("--show-popover")) QTimer::singleShot(kShowPopoverDelay, this, [this] { togglePopover(); });
}

void AppDelegate::applicationWillTerminate() {
  // The shortcut is given back first, before the history writes are waited for.
  if (hotKey_) hotKey_->unregister();
  // Every sample is in the file already, unless an append failed; a
  // rewrite may still be under way.
  if (model_) model_->finishHistoryWrites();
  // sync() writes the window places now, so status() afterwards tells whether that write worked.
  windowSettings_->sync();
  if (windowSettings_->status() != QSettings::NoError)
    qCWarning(logApp).noquote() << "couldn't save the window places in" << windowSettings_->fileName();
}

// Without a status item the anchor is an empty QRect; showPopover then returns, because there is
// no tray button.
void AppDelegate::togglePopover() { togglePopover(statusItem_ ? statusItem_->anchor() : QRect()); }

void AppDelegate::hotKeyPressed() {
  // Without a tray item to open the popover under, the dashboard comes up,
  // as for a second start.
  if (hasTrayButton()) togglePopover();
  else openDashboard();
}

bool AppDelegate::hasTrayButton() const { return statusItem_ && statusItem_->hasButton(); }

void AppDelegate::togglePopover(const QRect& anchor) {
  // Opened this way, the popover always counts as being under item 0.
  if (popover_->isShown()) popover_->close();
  else showPopover(anchor, 0);
}

// Example: with the popover under item 1, a click on item 2 takes focus and closes it. Neither of
// the first two tests matches item 2, so the popover opens again under item 2.
void AppDelegate::itemClicked(const QRect& anchor, int item) {
  if (popover_->isShown() && item == popoverItem_) popover_->close();
  // The click that took the keyboard from the popover, and so closed it,
  // is the item's second activation.
  else if (popover_->closedByFocusMomentsAgo() && item == popoverItem_) return;
  else showPopover(anchor, item);
}

void AppDelegate::showPopover(const QRect& anchor, int item) {
  if (!hasTrayButton()) {
    qCDebug(logTray) << "no tray item to open the popover under";
    return;
  }
  // The refresh happens only when the popover is newly opened, not when it moves from one item to
  // another.
  if (!popover_->isShown()) {
    model().refreshIfStale();
    integrations_->refresh();
  }
  popoverItem_ = item;
  // The tooltips are hidden while the popover is open; the closed signal shows them again.
  statusItem_->setToolTipsShown(false);
  popover_->show(anchor);
}

void AppDelegate::reopen() {
  // A popover that is already open is left alone, because togglePopover would close it.
  if (!hasTrayButton()) openDashboard();
  else if (!popover_->isShown()) togglePopover();
}

// After the window is deleted the QPointer is null, so the next call builds a new window and its
// frame is tied to the saved settings again.
template <class MakeView>
static QWidget* windowOnce(QPointer<QWidget>& window, const WindowSetup& setup, QSettings& settings,
                           MakeView makeView) {
  if (!window) {
    window = makeView();
    WindowFrames::keep(window, setup, settings);
  }
  return window;
}

void AppDelegate::openSettings(SettingsTab tab) {
  // Closed first, so the popover does not stay over the window being brought up.
  popover_->close();
  QWidget* window = windowOnce(settingsWindow_,
                               {QStringLiteral("Ovel Settings"),
                                SettingsView::kSize,
                                {480, 460},
                                QStringLiteral("OvelSettings"),
                                /*minimizable=*/false},
                               *windowSettings_,
                               [this] { return new SettingsView(*preferences_, *integrations_, model()); });
  // The only window assigned to settingsWindow_ comes from the factory above, which makes a
  // SettingsView.
  static_cast<SettingsView*>(window)->showTab(tab);
  // The text is set each time the window opens, and again on problemChanged while it is open.
  showHotKeyProblem();
  WindowFrames::present(window);
}

void AppDelegate::showHotKeyProblem() {
  // dynamic_cast gives null while no settings window exists, so the call then does nothing.
  if (auto* view = dynamic_cast<SettingsView*>(settingsWindow_.data()))
    view->general()->setHotKeyProblem(hotKeyProblemText(hotKey_.get()));
}

void AppDelegate::openDashboard() {
  popover_->close();
  QWidget* window = windowOnce(
      dashboardWindow_, {QStringLiteral("Ovel"), {860, 640}, {720, 520}, QStringLiteral("OvelDashboard")},
      *windowSettings_, [this] { return new DashboardView(model(), *integrations_, settingsOpener(), true); });
  WindowFrames::present(window);
}

void AppDelegate::didWake() { model().refreshIfStale(); }

// The QPointer clears when the delegate is destroyed, so a stored callback that outlives it calls
// nothing.
std::function<void()> AppDelegate::weakly(void (AppDelegate::*action)()) {
  return [self = QPointer<AppDelegate>(this), action] {
    if (self) (self.data()->*action)();
  };
}

OpenSettings AppDelegate::settingsOpener() {
  return [self = QPointer<AppDelegate>(this)](SettingsTab tab) {
    if (self) self->openSettings(tab);
  };
}

void AppDelegate::modelDidChange() {
  updateStatusItem();
  evaluateNotifications();
}

void AppDelegate::evaluateNotifications() {
  // Demo data never raises notices.
  if (model().isDemo()) return;
  notifier_->evaluate(model().assessments(), *preferences_, model().now());
}

QString AppDelegate::toolTip() {
  // Example: with no headline among the assessments the title is just "Ovel".
  auto headline = OvelEngine::headline(model().assessments());
  if (!headline) return QStringLiteral("Ovel");
  return QString::fromStdString("Ovel \u2014 " + Format::verdict(*headline, model().now()));
}

void AppDelegate::updateStatusItem() {
  if (!statusItem_) return;
  QString title = toolTip();
  // The panel's tone, as far as the desktop tells.
  auto panel = appearanceOf(statusItem_->panelTone());
  std::vector<StatusItemContent> contents;
  // Each painted tray item becomes one entry; every entry carries the same title, plus its own
  // tooltip text.
  for (PaintedTrayItem& painted : MenuBarGlyph::paintedTrayItems(*preferences_, model(), panel)) {
    contents.push_back({std::move(painted.paintIcon), QString::fromStdString(painted.item.label()),
                        QString::fromStdString(painted.item.labelGuide()), title,
                        QString::fromStdString(painted.item.toolTipText()), std::move(painted.iconKey)});
  }
  statusItem_->setItems(std::move(contents));
}

void AppDelegate::followDesktopAppearance() {
  // Open windows repaint in the new palette; a platform theme's is kept.
  DesktopAppearance::offerPalette(Theme::palette(desktopAppearance_->appearance().value_or(Appearance::light)));
}

void AppDelegate::observePreferences() {
  // A burst of changes recomputes once.
  auto* recompute = new RedrawGate(this, [this] { model().recompute(); });
  connect(preferences_.get(), &Preferences::menuBarLayoutChanged, recompute, &RedrawGate::poke);
  connect(preferences_.get(), &Preferences::colorWhenAtRiskChanged, recompute, &RedrawGate::poke);
  connect(preferences_.get(), &Preferences::glyphStyleChanged, recompute, &RedrawGate::poke);
}

}  // namespace ovel
