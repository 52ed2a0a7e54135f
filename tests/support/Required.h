#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tesra::test {

// Whether every test must run for real: under CI (CI=true), or when a
// developer asks (BRUMET_TESTS_REQUIRED=1). Set-up provides what the tests
// need there, so a test that cannot engage is a fault, not a skip.
inline bool EnvironmentRequired() {
    const char* ci = std::getenv("CI");
    const char* asked = std::getenv("BRUMET_TESTS_REQUIRED");
    return (ci != nullptr && std::strcmp(ci, "true") == 0) ||
           (asked != nullptr && std::strcmp(asked, "1") == 0);
}

} // namespace tesra::test

// Ends the test for want of something in the environment: a failure where
// the environment is required, else a skip that says what is missing.
#define SKIP_UNLESS_REQUIRED(reason)                                                               \
    do {                                                                                           \
        if (::tesra::test::EnvironmentRequired()) FAIL() << "required, but " << (reason);          \
        GTEST_SKIP() << (reason);                                                                  \
    } while (false)
