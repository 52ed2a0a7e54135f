/*
 * Shows the journal's requests in a window that rereads them at a fixed interval. Each Refresh()
 * takes the running requests, the rates and the recent requests from the journal and hands them to
 * the rows, the graph and the list. The rows are rebuilt every time, the list only when its newest
 * request or the filter has changed. The window only reads the journal, which it shares with
 * others.
 */
#include "app/ActivityWindow.h"

#include "app/ActivityText.h"
#include "app/RateGraph.h"
#include "app/UtcTime.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

namespace tesra {

namespace {

constexpr int kRefreshMs = 1000;
// The heading above the graph spells out the same number and has to change with it.
constexpr int kGraphMinutes = 10;

int64_t Seconds(RequestRecord::Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// One running transfer: what, for whom, and how far.
QWidget* RunningRow(const RequestRecord& record, QWidget* parent) {
    // Owns its label, bar and layout, so deleting the row removes them all.
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(new QLabel(Q(record.requestType + "  " + PathsText(record) + "  —  " +
                                   AskerText(record.shareId, record.sharePath)),
                                 row));
    auto* bar = new QProgressBar(row);
    // A size of 0 is treated like an unknown one, which also avoids dividing by it below.
    const bool known = record.total && *record.total > 0;
    bar->setRange(0, known ? 1000 : 0); // an unknown size shows as busy
    if (known) {
        // The bar takes an int, which large byte counts would overflow, so progress is given in
        // thousandths: 3 MB of 12 MB is 250.
        bar->setValue(
            static_cast<int>(std::min<uint64_t>(1000, BytesMoved(record) * 1000 / *record.total)));
    }
    // A speed is known after its first moments.
    const std::string speed =
        record.bytesPerSecond > 0 ? SpeedText(record.bytesPerSecond) : "starting";
    // QProgressBar replaces %p, %v and %m in its format. The percent sign from ProgressText() is
    // followed by a space, so it stays as written.
    bar->setFormat(Q(ProgressText(record) + ", " + speed));
    bar->setTextVisible(true);
    layout->addWidget(bar);
    return row;
}

} // namespace

ActivityWindow::ActivityWindow(std::shared_ptr<const ActivityJournal> journal, QWidget* parent)
    : LiveWindow("Brumet — Activity", kRefreshMs, parent), journal_(std::move(journal)) {
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading("Running transfers", this));
    runningRows_ = new QVBoxLayout();
    layout->addLayout(runningRows_);
    nothingRunning_ = new QLabel("Nothing is being transferred.", this);
    layout->addWidget(nothingRunning_);
    layout->addWidget(Heading("Sent and received, last 10 minutes", this));
    graph_ = new RateGraph(this);
    layout->addWidget(graph_);

    auto* recentBar = new QHBoxLayout();
    recentBar->addWidget(Heading("Recent requests", this));
    recentBar->addStretch();
    recentBar->addWidget(new QLabel("Show:", this));
    filter_ = new QComboBox(this);
    // The order must match the Filter enum, because Passes() compares the selected index with its
    // values.
    filter_->addItems({"Everyone's", "Yours", "Visitors'", "Errors"});
    recentBar->addWidget(filter_);
    layout->addLayout(recentBar);
    recent_ = new QTreeWidget(this);
    recent_->setHeaderLabels({"Time", "Who", "Request", "Path", "Status", "Size"});
    recent_->setRootIsDecorated(false);
    recent_->setUniformRowHeights(true);
    // Column 3 is the path, which takes the width the others leave; the number follows the header
    // labels above.
    recent_->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(recent_, 1);
    // Connected after the items were added: the first one changes the current index, which would
    // call ShowRecent() before the list exists.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] { ShowRecent(true); });

    // Comes last, since a refresh uses the widgets created above.
    StartRefreshing();
}

void ActivityWindow::Refresh() {
    std::vector<RequestRecord> running = journal_->Running();
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [](const RequestRecord& r) { return !IsTransfer(r); }),
                  running.end());
    ShowRunning(running);
    graph_->SetRates(journal_->Rates(kGraphMinutes));
    ShowRecent(false);
}

void ActivityWindow::ShowRunning(const std::vector<RequestRecord>& running) {
    // Rows are made anew each time: a few at most.
    while (auto item = std::unique_ptr<QLayoutItem>(runningRows_->takeAt(0))) {
        // takeAt() hands over the layout item but not its widget, so the widget is deleted
        // separately, once control is back in the event loop. An empty layout yields null and ends
        // the loop.
        if (item->widget() != nullptr) item->widget()->deleteLater();
    }
    for (const RequestRecord& record : running)
        runningRows_->addWidget(RunningRow(record, this));
    nothingRunning_->setVisible(running.empty());
}

bool ActivityWindow::Passes(const RequestRecord& record) const {
    switch (filter_->currentIndex()) {
    case Owner: return !record.ThroughAShare();
    case Visitors: return record.ThroughAShare();
    // Any status text other than "OK" counts as an error.
    case Errors: return record.status != "OK";
    default: return true;
    }
}

void ActivityWindow::ShowRecent(bool filterChanged) {
    const std::vector<RequestRecord> recent = journal_->Recent();
    // The journal lists the oldest request first, so the last one is the newest; the loop below
    // runs backwards to put it on top.
    const uint64_t newest = recent.empty() ? 0 : recent.back().id;
    // Leaves the list alone when nothing new arrived, which keeps the user's selection and scroll
    // position. A changed filter rebuilds it even with the same newest request.
    if (!filterChanged && newest == newestShown_) return;
    newestShown_ = newest;
    recent_->clear();
    // Taken once, so that all rows format their times against the same moment.
    const int64_t now = Seconds(RequestRecord::Clock::now());
    QList<QTreeWidgetItem*> items;
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        if (!Passes(*it)) continue;
        const uint64_t bytes = BytesMoved(*it);
        items.append(new QTreeWidgetItem(QStringList{
            Q(LocalTimeText(Seconds(it->began), now)), Q(AskerText(it->shareId, it->sharePath)),
            Q(it->requestType), Q(PathsText(*it)), Q(it->status),
            bytes > 0 ? Q(BytesText(bytes)) : QString()}));
    }
    // The tree takes ownership of the items here, and clear() deletes them at the next rebuild.
    recent_->addTopLevelItems(items);
    // Fits time, asker and request type to their contents, leaving the path column to its
    // stretching.
    for (int column = 0; column < 3; ++column)
        recent_->resizeColumnToContents(column);
}

} // namespace tesra
