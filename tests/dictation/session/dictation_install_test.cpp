// The end-to-end hook that points recognition at stand-ins takes only
// addresses on this machine.
#include "dictation/dictation_install.h"

#include <gtest/gtest.h>

namespace pelka {
namespace {

TEST(LoopbackUrl, OnlyThisMachineIsTaken) {
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:4000/transcribe-websocket", true},
        {"http://127.12.0.9:80", true},
        {"http://localhost:8080/openai/v1", true},
        {"http://[::1]:9000/x", true},
        {"https://api.example.com/openai/v1", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://10.0.0.1/", false},
        {"127.0.0.1:80", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
}

}  // namespace
}  // namespace pelka
