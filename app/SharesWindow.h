#pragma once

#include "link/ActivityJournal.h"

#include "app/LiveWindow.h"

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tesra {

// "Shares…": every share of the storage folder with what it opens, how,
// since when and through which share, its last use, its requests today and
// its running transfers; Revoke takes the chosen share back (with every
// share made through it), Revoke all takes every share back once confirmed.
class SharesWindow : public LiveWindow {
    Q_OBJECT
public:
    explicit SharesWindow(std::shared_ptr<const ActivityJournal> journal,
                          QWidget* parent = nullptr);

    void Refresh() override;

private:
    void RevokeChosen();
    void RevokeAll();

    std::shared_ptr<const ActivityJournal> journal_;
    QTreeWidget* shares_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* revoke_ = nullptr;
    QPushButton* revokeAll_ = nullptr;
};

} // namespace tesra
