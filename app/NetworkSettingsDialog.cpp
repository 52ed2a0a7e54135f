/*
 * Puts the stored proxy and limits into fields and hands the edited values to keep_ when OK is
 * pressed. The proxy URL is split so that its password stays out of the plain field, and Choices
 * joins the two again. Both limit fields go through LimitOf, so the number shown after editing and
 * the number kept follow one rule.
 */
#include "app/NetworkSettingsDialog.h"

#include "app/Config.h"
#include "app/ProxyPassword.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace tesra {

namespace {

// Wide enough for a proxy URL with a user.
constexpr int kProxyFieldWidth = 380;

// What a limit field holds, as the program can use it.
uint32_t LimitOf(const QSpinBox* box) {
    // The field's range starts at 0, so the cast cannot meet a negative number. Zero means no
    // limit and stays zero, while anything from 1 up to the smallest limit is raised to it.
    const auto value = static_cast<uint32_t>(box->value());
    return value == 0 ? 0 : std::max(value, TransferRates::kSmallestLimitKiBs);
}

QSpinBox* LimitBox(uint32_t limit, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    // Only what the program accepts can be typed.
    box->setRange(0, static_cast<int>(TransferRates::kLargestLimitKiBs));
    box->setSuffix(" KiB/s");
    // Qt shows this text while the value equals the minimum, which is 0 here.
    box->setSpecialValueText("No limit");
    // Set after the range, because setValue clamps to it and a new spin box ends at 99.
    box->setValue(static_cast<int>(limit));
    // Below the smallest limit there is none to keep: it rises to it.
    QObject::connect(box, &QSpinBox::editingFinished, box, [box] { box->setValue(LimitOf(box)); });
    return box;
}

} // namespace

NetworkSettingsDialog::NetworkSettingsDialog(Keep keep, QWidget* parent)
    : QDialog(parent), keep_(std::move(keep)) {
    setWindowTitle("Network Settings");
    auto* form = new QFormLayout(this);
    const ProxyParts stored = SplitProxyPassword(Config::GetProxy());
    // Kept for Choices and not put into the password field; only the placeholder tells that one
    // exists.
    storedPassword_ = stored.password;
    proxy_ = new QLineEdit(QString::fromStdString(stored.shown), this);
    proxy_->setMinimumWidth(kProxyFieldWidth);
    proxy_->setPlaceholderText("The system's proxy, if any");
    proxy_->setToolTip("http://[user@]host:port or socks5h://[user@]host:port; \"direct\" for no "
                       "proxy at all");
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setMinimumWidth(kProxyFieldWidth);
    password_->setPlaceholderText(
        storedPassword_.empty() ? "None" : "Stored — type a new one to replace it");
    proxyError_ = new QLabel(this);
    proxyError_->setStyleSheet("color: #b3261e;");
    proxyError_->setWordWrap(true);
    proxyError_->hide();
    upload_ = LimitBox(Config::GetUploadLimitKiBs(), this);
    download_ = LimitBox(Config::GetDownloadLimitKiBs(), this);
    form->addRow("Proxy:", proxy_);
    form->addRow("", proxyError_);
    form->addRow("Proxy password:", password_);
    form->addRow("Upload limit:", upload_);
    form->addRow("Download limit:", download_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

NetworkChoices NetworkSettingsDialog::Choices() const {
    NetworkChoices choices;
    const std::string typed = password_->text().toStdString();
    // A typed password has to be encoded before it goes into the URL. The stored one already is,
    // and a second pass would turn %40 into %2540.
    const std::string password = typed.empty() ? storedPassword_ : EncodeProxyPassword(typed);
    // A password written inside the URL field wins over both, and a proxy without a user, such as
    // "direct", gets none.
    choices.proxy = JoinProxyPassword(proxy_->text().trimmed().toStdString(), password);
    choices.uploadLimitKiBs = LimitOf(upload_);
    choices.downloadLimitKiBs = LimitOf(download_);
    return choices;
}

void NetworkSettingsDialog::accept() {
    std::string reason;
    // Without a callback the dialog simply closes as accepted.
    if (keep_ && !keep_(Choices(), reason)) {
        // Every choice but the proxy is bounded by its field.
        proxyError_->setText(QString::fromStdString(reason));
        proxyError_->show();
        proxy_->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace tesra
