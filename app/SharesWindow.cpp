/*
 * Shows the shares in a table that is rebuilt from the store and the journal at each refresh. The
 * share's ID in the last column is the link between a row and the store: it restores the selection
 * after a rebuild and names the share to revoke. Both revoke actions end in a refresh, so the
 * table shows what the store then holds.
 */
#include "app/SharesWindow.h"

#include "app/ShareOverview.h"
#include "app/UtcTime.h"
#include "platform/Logging.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ctime>

namespace tesra {

namespace {

constexpr int kRefreshMs = 2000;
// The order must match both the header labels and the texts given to each item in Refresh().
enum Column { Path, Access, Made, Through, LastUsed, Today, Running, Id };

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Moment(int64_t seconds, int64_t now, const char* none) {
    // Zero stands for a time that is not known, so the caller's own words for that case are shown
    // instead.
    return seconds > 0 ? Q(LocalTimeText(seconds, now)) : QString(none);
}

} // namespace

SharesWindow::SharesWindow(std::shared_ptr<const ActivityJournal> journal, QWidget* parent)
    : LiveWindow("Brumet — Shares", kRefreshMs, parent), journal_(std::move(journal)) {
    resize(860, 420);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    shares_ = new QTreeWidget(this);
    shares_->setHeaderLabels(
        {"Path", "Access", "Made", "Made through", "Last used", "Today", "Running", "Share"});
    shares_->setRootIsDecorated(false);
    shares_->header()->setSectionResizeMode(Path, QHeaderView::Stretch);
    layout->addWidget(shares_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    revoke_ = new QPushButton("&Revoke", this);
    revoke_->setToolTip("Take the chosen share back, with every share made through it");
    revokeAll_ = new QPushButton("Revoke &all…", this);
    buttons->addWidget(revoke_);
    buttons->addWidget(revokeAll_);
    layout->addLayout(buttons);
    connect(revoke_, &QPushButton::clicked, this, &SharesWindow::RevokeChosen);
    connect(revokeAll_, &QPushButton::clicked, this, &SharesWindow::RevokeAll);
    connect(shares_, &QTreeWidget::itemSelectionChanged, this,
            [this] { revoke_->setEnabled(!shares_->selectedItems().isEmpty()); });
    // Comes last because Refresh() uses the label, the table and the button made above.
    StartRefreshing();
}

void SharesWindow::Refresh() {
    std::vector<ShareRow> rows;
    if (ReadShareRows(*journal_, rows) != StatusCode::OK) {
        // The rows of the last good read stay in the table; only the summary changes.
        summary_->setText("The shares cannot be read now.");
        return;
    }
    // The ID is kept as text because clear() deletes the items. A path would not do, as several
    // shares may open the same one.
    const QString chosen =
        shares_->currentItem() != nullptr ? shares_->currentItem()->text(Id) : QString();
    shares_->clear();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const ShareRow& row : rows) {
        auto* item = new QTreeWidgetItem(
            shares_, QStringList{Q(row.path), row.writable ? "writable" : "read-only",
                                 Moment(row.madeAt, now, "before this release"),
                                 row.madeThrough.empty() ? "you" : Q(row.madeThrough),
                                 Moment(row.lastUsed, now, "not since Brumet started"),
                                 QString::number(row.requestsToday),
                                 QString::number(row.runningTransfers), Q(row.id)});
        if (item->text(Id) == chosen) shares_->setCurrentItem(item);
    }
    // Starts after Path, whose width the header stretches to fill the remaining room.
    for (int column = Access; column <= Id; ++column)
        shares_->resizeColumnToContents(column);
    const QString count =
        rows.size() == 1 ? QString("1 share.") : QString("%1 shares.").arg(rows.size());
    summary_->setText(rows.empty() ? "Nothing is shared: no visitor can reach your folder."
                                   : count + " A visitor with a share's link reaches only what "
                                             "it opens.");
    // A chosen share that has since gone leaves no current row, so the button goes grey.
    revoke_->setEnabled(shares_->currentItem() != nullptr);
}

void SharesWindow::RevokeChosen() {
    const QTreeWidgetItem* item = shares_->currentItem();
    if (item == nullptr) return;
    // The ID is read before any message box opens: the box runs its own event loop, in which a
    // timed refresh may delete the item.
    const StatusCode status = RevokeShare(item->text(Id).toStdString());
    // A share that no longer exists is already in the state asked for, so it brings no warning.
    if (status != StatusCode::OK && status != StatusCode::ObjectDoesNotExist) {
        QMessageBox::warning(this, "Brumet", "The share could not be revoked. Try again.");
    }
    LOG(warning) << "Share revoked by the owner";
    Refresh();
}

// Asked for what is shared now, not at the last look.
void SharesWindow::RevokeAll() {
    Refresh();
    const int count = shares_->topLevelItemCount();
    if (count == 0) return;
    QMessageBox box(QMessageBox::Question, "Brumet",
                    (count == 1 ? QString("Revoke the only share?")
                                : QString("Revoke all %1 shares?").arg(count)) +
                        " Everyone you shared with loses access at once, and their transfers "
                        "stop.",
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    // Pressing Enter without reading cancels rather than revokes.
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Yes) return;
    size_t revoked = 0;
    // Reads the store again rather than the table, so the number logged can differ from the number
    // in the question.
    if (RevokeAllShares(revoked) != StatusCode::OK) {
        QMessageBox::warning(this, "Brumet", "Not every share could be revoked. Try again.");
    }
    LOG(warning) << "The owner revoked " << revoked << " shares";
    Refresh();
}

} // namespace tesra
