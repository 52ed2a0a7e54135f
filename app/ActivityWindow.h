#pragma once

#include "link/ActivityJournal.h"

#include "app/LiveWindow.h"

#include <memory>

class QComboBox;
class QLabel;
class QTreeWidget;
class QVBoxLayout;

namespace tesra {

class RateGraph;

// "Activity…": the running transfers with their progress, speed and asker,
// the upload and download rates of the last minutes, and the recent
// requests, filtered by who asked or to errors. Read from the journal once
// a second while it is shown.
class ActivityWindow : public LiveWindow {
    Q_OBJECT
public:
    explicit ActivityWindow(std::shared_ptr<const ActivityJournal> journal,
                            QWidget* parent = nullptr);

    void Refresh() override;

private:
    enum Filter { Everyone, Owner, Visitors, Errors };

    void ShowRunning(const std::vector<RequestRecord>& running);
    void ShowRecent(bool filterChanged);
    bool Passes(const RequestRecord& record) const;

    std::shared_ptr<const ActivityJournal> journal_;
    QVBoxLayout* runningRows_ = nullptr;
    QLabel* nothingRunning_ = nullptr;
    RateGraph* graph_ = nullptr;
    QComboBox* filter_ = nullptr;
    QTreeWidget* recent_ = nullptr;
    uint64_t newestShown_ = 0; // the newest recent request in the list
};

} // namespace tesra
