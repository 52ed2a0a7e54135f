#pragma once

#include "app/NetworkSettings.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace tesra {

// The tray menu's "Network Settings...": the proxy (a URL, "direct", or
// empty for the system's) and the two speed limits, shown as stored.
class NetworkSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit NetworkSettingsDialog(QWidget* parent = nullptr);

    // What the person chose.
    NetworkChoices Choices() const;

private:
    QLineEdit* proxy_ = nullptr;
    QSpinBox* upload_ = nullptr;
    QSpinBox* download_ = nullptr;
};

} // namespace tesra
