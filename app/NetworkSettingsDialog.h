#pragma once

#include "app/NetworkSettings.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace tesra {

// The tray menu's "Network Settings...": the proxy (a URL, "direct", or
// empty for the system's) shown plainly with only its password hidden, and
// the two speed limits, each field only able to hold what can be used. OK
// keeps the choices through `keep`; a choice it refuses is shown beside
// its field and the dialog stays open with what was typed.
class NetworkSettingsDialog : public QDialog {
    Q_OBJECT

public:
    using Keep = std::function<bool(const NetworkChoices& choices, std::string& reason)>;

    explicit NetworkSettingsDialog(Keep keep, QWidget* parent = nullptr);

    // What the person chose: a password left empty keeps the stored one.
    NetworkChoices Choices() const;

    void accept() override;

private:
    Keep keep_;
    std::string storedPassword_; // percent-encoded, as stored
    QLineEdit* proxy_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* proxyError_ = nullptr;
    QSpinBox* upload_ = nullptr;
    QSpinBox* download_ = nullptr;
};

} // namespace tesra
