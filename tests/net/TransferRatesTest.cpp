#include "net/TransferRates.h"

#include <gtest/gtest.h>

#include <thread>

namespace tesra {
namespace {

using Direction = TransferRates::Direction;
using std::chrono::duration;
using std::chrono::milliseconds;

double Seconds(std::chrono::nanoseconds wait) { return duration<double>(wait).count(); }

TEST(TransferRates, NoLimitNeverHoldsBack) {
    TransferRates rates;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(rates.Reserve(Direction::Send, 64 << 20).count(), 0);
        EXPECT_EQ(rates.Reserve(Direction::Receive, 64 << 20).count(), 0);
    }
}

// Bytes owed are paid for at the limit: each reservation waits for what
// the ones before it still owe, so the average holds whatever the sizes.
TEST(TransferRates, ReservationsAddUpToTheLimit) {
    TransferRates rates;
    rates.SetLimits(1024, 0); // 1 MiB/s out, no limit in
    const size_t piece = rates.PieceSize(Direction::Send);
    EXPECT_EQ(piece, 1024u * 1024 / 20);
    double last = 0;
    for (int i = 1; i <= 40; ++i)
        last = Seconds(rates.Reserve(Direction::Send, piece));
    // Nothing was saved up: 40 pieces of 1/20 s each, less the moment
    // that passed while reserving.
    EXPECT_NEAR(last, 2.0, 0.05);
    EXPECT_EQ(rates.Reserve(Direction::Receive, piece).count(), 0);
}

TEST(TransferRates, AQuietTimeSavesUpAQuarterOfASecondAtMost) {
    TransferRates rates;
    rates.SetLimits(0, 1024);
    std::this_thread::sleep_for(milliseconds(600));
    // A quarter second's worth goes at once; the rest waits at the limit.
    EXPECT_EQ(rates.Reserve(Direction::Receive, 256 * 1024).count(), 0);
    EXPECT_NEAR(Seconds(rates.Reserve(Direction::Receive, 512 * 1024)), 0.5, 0.05);
}

TEST(TransferRates, TooSmallALimitIsRaisedAndPiecesStayWithinBounds) {
    TransferRates rates;
    rates.SetLimits(1, 1000000);
    EXPECT_EQ(rates.LimitKiBs(Direction::Send), TransferRates::kSmallestLimitKiBs);
    EXPECT_EQ(rates.PieceSize(Direction::Send), 4u * 1024);
    EXPECT_EQ(rates.PieceSize(Direction::Receive), 256u * 1024);
    rates.SetLimits(0, 0);
    EXPECT_FALSE(rates.IsLimited(Direction::Send));
    EXPECT_FALSE(rates.IsLimited(Direction::Receive));
}

} // namespace
} // namespace tesra
