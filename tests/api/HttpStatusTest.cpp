/*
 * Checks which statuses count as success and how each is named, over whole ranges rather than
 * samples.
 */
#include "api/HttpStatus.h"

#include <gtest/gtest.h>

namespace tesra {
namespace {

TEST(HttpStatus, SuccessIs200To208And226) {
    for (int status = 100; status < 600; ++status) {
        const bool expected = (status >= 200 && status <= 208) || status == 226;
        EXPECT_EQ(IsSuccessStatus(status), expected) << status;
    }
}

TEST(HttpStatus, NamesCarryTheNumber) {
    EXPECT_EQ(HttpStatusName(404), "NotFound (404)");
    EXPECT_EQ(HttpStatusName(200), "OK (200)");
    // The name is expected exactly as spelled here.
    EXPECT_EQ(HttpStatusName(431), "RequestHeaderFieldsTooLarg (431)");
    EXPECT_EQ(HttpStatusName(599), "NetworkConnectTimeoutError (599)");
    // A number without a name gives "Last", with no number added.
    EXPECT_EQ(HttpStatusName(209), "Last");
    EXPECT_EQ(HttpStatusName(0), "Last");
    int named = 0;
    for (int status = 0; status < 1000; ++status) {
        if (HttpStatusName(status) != "Last") ++named;
    }
    // Fails when a name is added or lost.
    EXPECT_EQ(named, 75);
}

} // namespace
} // namespace tesra
