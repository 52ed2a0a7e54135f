#pragma once

#include <QWidget>

class QTimer;

namespace tesra {

// A tray window that shows the running program's data: it looks again
// every `refreshMs` while it exists and whenever it is brought to the
// front, Escape closes it, and once closed it says so, so that whoever
// made it can let it (and its memory) go.
class LiveWindow : public QWidget {
    Q_OBJECT
public:
    LiveWindow(const QString& title, int refreshMs, QWidget* parent = nullptr);

    virtual void Refresh() = 0;

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Starts the looks; called by the derived window once it is built.
    void StartRefreshing();

private:
    QTimer* timer_ = nullptr;
    int refreshMs_;
};

} // namespace tesra
