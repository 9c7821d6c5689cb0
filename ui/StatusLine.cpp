#include "ui/StatusLine.h"

#include <QEvent>

#include "modbus/TrafficLog.h"
#include "ui/Widgets.h"

namespace Ui {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    const auto label = [this](const char* name) {
        auto* shown = new QLabel(this);
        shown->setObjectName(QLatin1String(name));
        return shown;
    };
    Message = label("StatusMessage");
    // A long message is cut at the window's edge, never widens the window;
    // its tool tip holds all of it.
    Message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Message->setMinimumWidth(0);
    LastGood = label("StatusLastGood");
    Counts = label("StatusCounts");
    Log = label("StatusLog");
    addWidget(Message, 1);
    addPermanentWidget(Log);
    addPermanentWidget(LastGood);
    addPermanentWidget(Counts);
    Log->hide();
    // A little room between the parts, and from the window's edges.
    Message->setContentsMargins(4, 0, 0, 0);
    for (QLabel* part : {Log, LastGood, Counts}) part->setContentsMargins(8, 0, 4, 0);
    // The age of the last good reading, each second while the port is open.
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &StatusLine::Refresh);
    listener_ = Modbus::WindowTraffic().AddListener(
        [this](const Modbus::TrafficEntry& record) {
            model_.Exchange(record);
            Refresh();
        },
        {});
    Refresh();
}

StatusLine::~StatusLine() { Modbus::WindowTraffic().RemoveListener(listener_); }

void StatusLine::Update(const std::function<void(Modbus::LinkStatus&)>& change) {
    change(model_);
    Refresh();
}

void StatusLine::SetLogText(const QString& text) {
    Log->setText(text);
    Log->setVisible(!text.isEmpty());
}

void StatusLine::Refresh() {
    const Modbus::LinkStatusTexts texts = model_.Texts(std::chrono::system_clock::now());
    const QString message = FromUtf8(texts.message);
    if (Message->text() != message) {
        Message->setText(message);
        Message->setToolTip(message);
    }
    for (auto [shown, text] : {std::pair{LastGood, &texts.lastGood}, {Counts, &texts.counts}}) {
        shown->setText(FromUtf8(*text));
        shown->setVisible(!text->empty());
    }
    if (model_.Open() && !ticker_.isActive()) ticker_.start();
    if (!model_.Open()) ticker_.stop();
}

void StatusLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) Refresh();
    QStatusBar::changeEvent(event);
}

}  // namespace Ui
