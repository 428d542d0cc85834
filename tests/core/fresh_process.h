// A test body run in a process of its own: the test program started again for
// that one test. Process-wide slots that are set once (the device id) are still
// empty there, whatever the tests that ran before it in this program did.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace pelka::testing {

template <class Body>
void in_fresh_process(Body body) {
    // "threadsafe" starts the program again instead of forking this one, which
    // carries the slots as they are now.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            // The body's failures were printed to stdout; no exit handlers run,
            // as threads the body started may still be at work.
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the body failed in its own process (its messages are above)";
}

}  // namespace pelka::testing
