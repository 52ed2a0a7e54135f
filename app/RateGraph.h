#pragma once

#include "link/ActivityJournal.h"

#include <QWidget>

#include <vector>

namespace tesra {

// A small graph of the minutes' rates: what was sent to the askers and
// what was received from them, one pair of bars a minute, the newest right.
class RateGraph : public QWidget {
    Q_OBJECT
public:
    explicit RateGraph(QWidget* parent = nullptr);
    void SetRates(std::vector<MinuteRate> rates);
    QSize sizeHint() const override { return {420, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MinuteRate> rates_;
};

} // namespace tesra
