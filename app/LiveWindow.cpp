#include "app/LiveWindow.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

namespace tesra {

LiveWindow::LiveWindow(const QString& title, int refreshMs, QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this)), refreshMs_(refreshMs) {
    setWindowTitle(title);
    // Escape closes it, as it does a dialog.
    auto* close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    connect(timer_, &QTimer::timeout, this, &LiveWindow::Refresh);
}

void LiveWindow::StartRefreshing() {
    timer_->start(refreshMs_);
    Refresh();
}

// Brought to the front, it shows what is true now, not a moment ago.
void LiveWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Refresh();
}

void LiveWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit Closed();
}

} // namespace tesra
