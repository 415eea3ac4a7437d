/*
 * Shows one status per source (the /usage probe, the status line, the transcripts) in a row,
 * followed by a settings button. The row texts come from the static rows(), which works only on an
 * Inputs snapshot that inputsOf reads from the model and the integrations. The constructor builds
 * the widgets from a first snapshot. After that, each listed model signal and the status-line
 * signal pokes a RedrawGate whose callback, refresh(), takes a fresh snapshot and updates the
 * existing widgets in place.
 */
#include "dashboard/SourcesSection.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "model/Integrations.h"
#include "model/UsageModel.h"
#include "ui/Focus.h"
#include "ui/Freshness.h"
#include "ui/SourceStatus.h"
#include "ui/Theme.h"
#include "ui/ViewSupport.h"

namespace ovel {
namespace {

constexpr int kSpacing = 16;

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The field order follows Inputs; eventCount is the number of activity events the model holds.
SourcesSection::Inputs inputsOf(const UsageModel& model, const Integrations& integrations) {
  return {model.now(),
          model.lastProbeAt(),
          model.lastProbeError(),
          model.lastStatusLineAt(),
          integrations.statusLine(),
          model.activity().events().size()};
}

}  // namespace

std::array<SourcesSection::Row, 3> SourcesSection::rows(const Inputs& in) {
  // The detail gives the age of the last probe even when that probe failed; ok needs a probe time
  // and no stored error.
  Row probe{QStringLiteral("/usage"),
            in.lastProbeAt ? text("read " + ageText(secondsBetween(in.now, *in.lastProbeAt)))
                           : QStringLiteral("not read yet"),
            !in.lastProbeError && in.lastProbeAt};
  // Only the installed() state counts as connected. Any other state reads "not connected" and is
  // not ok, even with a recent status-line time.
  bool connected = in.statusLine == StatusLineIntegration::State::installed();
  QString lineDetail = !connected            ? QStringLiteral("not connected")
                       : in.lastStatusLineAt ? text("update " + ageText(secondsBetween(in.now, *in.lastStatusLineAt)))
                                             : QStringLiteral("connected, waiting");
  Row statusLine{QStringLiteral("Status line"), lineDetail, connected};
  // One event is enough to be ok; zero reads "0 events this week" and is not ok.
  Row transcripts{QStringLiteral("Transcripts"), QString::number(in.eventCount) + QStringLiteral(" events this week"),
                  in.eventCount != 0};
  return {probe, statusLine, transcripts};
}

SourcesSection::SourcesSection(UsageModel& model, Integrations& integrations, OpenSettings openSettings,
                               QWidget* parent)
    : QWidget(parent), model_(model), integrations_(integrations) {
  QFont font = Theme::font(TextStyle::caption);
  setFont(font);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);
  // The widgets are created in rows() order, and refresh() relies on that order when it writes
  // statuses_[i].
  auto initial = rows(inputsOf(model_, integrations_));
  for (std::size_t i = 0; i < initial.size(); ++i) {
    statuses_[i] = new SourceStatus(initial[i].name, initial[i].detail, initial[i].ok, font);
    row->addWidget(statuses_[i], 0, Qt::AlignVCenter);
  }
  row->addStretch(1);
  // A small button in the row's own caption font.
  auto* settings = new QPushButton(QStringLiteral("Settings\u2026"));
  settings->setFont(font);
  pressOnEnter(settings);
  // The sources are claude and its status line, both set on that tab.
  connect(settings, &QPushButton::clicked, this,
          [openSettings = std::move(openSettings)] { openSettings(SettingsTab::claudeCode); });
  row->addWidget(settings, 0, Qt::AlignVCenter);

  // Each signal below pokes the gate, and its callback rebuilds every row from a full new
  // snapshot, not just the one input that changed.
  auto* gate = new RedrawGate(this, [this] { refresh(); });
  for (auto signal : {&UsageModel::nowChanged, &UsageModel::lastProbeAtChanged, &UsageModel::lastProbeErrorChanged,
                      &UsageModel::lastStatusLineAtChanged, &UsageModel::activityChanged})
    connect(&model_, signal, gate, &RedrawGate::poke);
  connect(&integrations_, &Integrations::statusLineChanged, gate, &RedrawGate::poke);
}

void SourcesSection::refresh() {
  auto current = rows(inputsOf(model_, integrations_));
  // Only the detail and ok change; the names stay as they were set at construction.
  for (std::size_t i = 0; i < current.size(); ++i) statuses_[i]->setStatus(current[i].detail, current[i].ok);
}

}  // namespace ovel
