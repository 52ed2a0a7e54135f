/*
 * Draws a pair of bars for each minute, sent on the left and received on the right, all scaled to
 * the largest single value. SetRates replaces the data and asks for a repaint; paintEvent works
 * out the scale and positions from rates_ and the current widget size.
 */
#include "app/RateGraph.h"

#include "app/ActivityText.h"

#include <QPainter>

#include <algorithm>

namespace tesra {

namespace {

const QColor kSentColour(0x3f, 0x51, 0xb5);     // indigo, as the serving icon
const QColor kReceivedColour(0x00, 0x96, 0x88); // teal
constexpr int kLegendHeight = 18;

} // namespace

RateGraph::RateGraph(QWidget* parent) : QWidget(parent) { setMinimumHeight(90); }

void RateGraph::SetRates(std::vector<MinuteRate> rates) {
    rates_ = std::move(rates);
    // Only schedules the painting, so several calls in a row can end in one repaint.
    update();
}

void RateGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // Starts at 1 so that the division below is defined when there are no rates or all are zero.
    uint64_t most = 1;
    for (const MinuteRate& rate : rates_)
        most = std::max({most, rate.sent, rate.received});
    const QRect bars = rect().adjusted(6, kLegendHeight, -6, -4);
    // At least one slot, so that an empty list does not divide by zero.
    const int minutes = std::max<int>(1, static_cast<int>(rates_.size()));
    const double slotWidth = static_cast<double>(bars.width()) / minutes;
    for (int i = 0; i < static_cast<int>(rates_.size()); ++i) {
        const auto barOf = [&](uint64_t bytes, int half) {
            // Multiplied as floating point, so large byte counts cannot overflow; the busiest
            // value fills the full height.
            const int height = static_cast<int>(bars.height() * static_cast<double>(bytes) / most);
            // Rounded only after multiplying, so errors do not add up along the row. With a slot
            // of 5 pixels, the bars of minute 2 start 10 and 12 pixels from the left, and each is
            // kept at the minimum width of 1.
            const int x = bars.left() + static_cast<int>(i * slotWidth + half * slotWidth / 2);
            return QRect(x, bars.bottom() - height,
                         std::max(1, static_cast<int>(slotWidth / 2) - 2), height);
        };
        painter.fillRect(barOf(rates_[i].sent, 0), kSentColour);
        painter.fillRect(barOf(rates_[i].received, 1), kReceivedColour);
    }
    // The legend: a swatch of each colour, then the scale.
    painter.setPen(palette().text().color());
    int x = 6;
    const QFontMetrics metrics(font());
    for (const auto& [colour, name] :
         {std::pair<QColor, QString>{kSentColour, "sent"}, {kReceivedColour, "received"}}) {
        painter.fillRect(x, 4, 10, 10, colour);
        painter.drawText(x + 14, 2 + metrics.ascent(), name);
        x += 14 + metrics.horizontalAdvance(name) + 12;
    }
    // The loop has moved x past the last name, so the scale follows it.
    painter.drawText(x, 2 + metrics.ascent(),
                     QString("busiest minute: %1, last %2 minutes")
                         .arg(QString::fromStdString(BytesText(most)))
                         .arg(rates_.size()));
    painter.setPen(palette().mid().color());
    painter.drawLine(bars.bottomLeft(), bars.bottomRight());
}

} // namespace tesra
