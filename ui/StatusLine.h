// The status line below the form's client area (outside it, as the menu bar
// lies above it): Modbus::LinkStatus shown, the message on the left, the last
// good reading and the counts on the right, and the form's log when one is
// written. A view only: the window feeds the model, the history its exchanges.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <functional>

#include "modbus/LinkStatus.h"

namespace Ui {

class StatusLine : public QStatusBar {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent);
    ~StatusLine() override;

    // Changes the model, then shows it.
    void Update(const std::function<void(Modbus::LinkStatus&)>& change);
    const Modbus::LinkStatus& Model() const { return model_; }
    // The form's log: its file, size and rows; empty hides it.
    void SetLogText(const QString& text);
    // The texts again (the age of the last good reading grows).
    void Refresh();

    // As wide as the form: the window's width is the form's.
    QSize sizeHint() const override { return {0, QStatusBar::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QStatusBar::minimumSizeHint().height()}; }

    QLabel* Message;
    QLabel* LastGood;
    QLabel* Counts;
    QLabel* Log;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    Modbus::LinkStatus model_;
    QTimer ticker_;
    int listener_ = 0;
};

}  // namespace Ui
