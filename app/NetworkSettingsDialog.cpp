#include "app/NetworkSettingsDialog.h"

#include "app/Config.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace tesra {

namespace {

QSpinBox* LimitBox(uint32_t limit, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(0, static_cast<int>(TransferRates::kLargestLimitKiBs));
    box->setSuffix(" KiB/s");
    box->setSpecialValueText("No limit");
    box->setValue(static_cast<int>(limit));
    return box;
}

} // namespace

NetworkSettingsDialog::NetworkSettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Network Settings");
    auto* form = new QFormLayout(this);
    proxy_ = new QLineEdit(QString::fromStdString(Config::GetProxy()), this);
    proxy_->setPlaceholderText("The system's proxy, if any");
    proxy_->setToolTip("http://[user:password@]host:port or socks5h://[user:password@]host:port; "
                       "\"direct\" for no proxy at all");
    // The stored URL may carry the proxy's password.
    proxy_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    upload_ = LimitBox(Config::GetUploadLimitKiBs(), this);
    download_ = LimitBox(Config::GetDownloadLimitKiBs(), this);
    form->addRow("Proxy:", proxy_);
    form->addRow("Upload limit:", upload_);
    form->addRow("Download limit:", download_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

NetworkChoices NetworkSettingsDialog::Choices() const {
    NetworkChoices choices;
    choices.proxy = proxy_->text().trimmed().toStdString();
    choices.uploadLimitKiBs = static_cast<uint32_t>(upload_->value());
    choices.downloadLimitKiBs = static_cast<uint32_t>(download_->value());
    return choices;
}

} // namespace tesra
