#include <gtest/gtest.h>

#include "core/http.h"
#include "core/http_policy.h"
#include "fresh_process.h"
#include "temp_dir.h"

using pelka::testing::TempDir;
using pelka::testing::write_file;

TEST(PercentEncode, KeepsUnreservedBytesOnly) {
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{
             {"Linux PC \u2014 DESKTOP-7", "Linux%20PC%20%E2%80%94%20DESKTOP-7"},
             {"Linux PC \u2014  PC ", "Linux%20PC%20%E2%80%94%20%20PC%20"},
             {"a-b.c_d~e", "a-b.c_d~e"},
             {"/?#%+", "%2F%3F%23%25%2B"},
             {std::string("\0\xff", 2), "%00%FF"},
             {"", ""},
         })
        EXPECT_EQ(pelka::percent_encode(c.in), c.out) << c.in;
}

TEST(ComputerName, FollowsTheLookupOrder) {
    TempDir tmp;
    auto file = tmp / "hostname";
    write_file(file, "  from-file\n");
    auto missing = tmp / "none";
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        O computername, hostname;
        std::filesystem::path file;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"computername", O("DESKTOP-7"), O("host"), file, "DESKTOP-7"},
             {"kept_as_it_stands", O(" PC "), O("host"), file, " PC "},
             {"blank_computername_skips_hostname", O("   "), O("host"), file, "from-file"},
             {"hostname_when_no_computername", std::nullopt, O("host"), file, "host"},
             {"file_trimmed", std::nullopt, std::nullopt, file, "from-file"},
             {"none", std::nullopt, std::nullopt, missing, ""},
             {"blank_everything", O(""), std::nullopt, missing, ""},
         })
        EXPECT_EQ(pelka::computer_name(c.computername, c.hostname, c.file), c.expected) << c.name;
}

TEST(DeviceName, StartsWithLinuxPc) {
    pelka::testing::ScopedEnv cn("COMPUTERNAME", "DESKTOP-7");
    EXPECT_EQ(pelka::device_name(), "Linux PC \u2014 DESKTOP-7");
}

// Both read the once-only device id slot, each in a process of its own.
TEST(DeviceHeaders, NoneWhileTheDeviceIdIsEmpty) {
    pelka::testing::in_fresh_process([] {
        pelka::HttpRequest req;
        pelka::add_device_headers(req);
        EXPECT_TRUE(req.headers.empty());
    });
}

TEST(DeviceHeaders, AllThreeOnceTheIdIsSet) {
    pelka::testing::in_fresh_process([] {
        pelka::testing::ScopedEnv cn("COMPUTERNAME", "DESKTOP-7");
        pelka::set_device_id("0123456789abcdef0123456789abcdef");
        pelka::set_device_id("ffffffffffffffffffffffffffffffff");  // the slot is set once
        pelka::HttpRequest req;
        pelka::add_device_headers(req);
        pelka::Headers expected{{"x-pelka-device-id", "0123456789abcdef0123456789abcdef"},
                                {"x-pelka-device-name", "Linux%20PC%20%E2%80%94%20DESKTOP-7"},
                                {"x-pelka-device-platform", "linux"}};
        EXPECT_EQ(req.headers, expected);
    });
}

TEST(BackendAddress, DropsTrailingSlashes) {
    EXPECT_EQ(pelka::backend_address("https://a.example", "/api/pelka/stats"),
              "https://a.example/api/pelka/stats");
    EXPECT_EQ(pelka::backend_address("https://a.example//", "/auth/poll/x"),
              "https://a.example/auth/poll/x");
    EXPECT_EQ(pelka::backend_address("", "/p"), "/p");
}

TEST(HttpClient, HasTheProgramsSettings) {
    auto client = pelka::http_client();
    ASSERT_TRUE(client.ok()) << client.error().text;
    EXPECT_EQ(client->user_agent, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Pelka/0.1");
    EXPECT_EQ(client->timeout, std::chrono::milliseconds(20000));
}

TEST(HttpPolicy, WhereCredentialsMayGo) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com/x", true},
        {"HTTPS://API.example.com:8443/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.9.8.7/x", true},
        {"http://localhost:3000/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:9/x", true},
        {"http://api.example.com/x", false},
        {"http://192.0.2.1/x", false},
        {"http://0.0.0.0:80/x", false},
        {"http://128.0.0.1/x", false},
        {"http://localhost.example.com/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://127.0.0.1@example.com/x", false},  // the host is example.com
        {"http://[::ffff:192.0.2.1]/x", false},
        {"ftp://127.0.0.1/x", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(pelka::may_carry_credentials(url), allowed) << url;
}

// The test hooks that point the program at stand-ins take only this computer.
TEST(HttpPolicy, LoopbackAddresses) {
    struct Case {
        const char* url;
        bool address;  // is_loopback_address
        bool http;     // is_loopback_http
    };
    const Case cases[] = {
        {"ws://127.0.0.1:4000/transcribe-websocket", true, false},
        {"http://127.12.0.9:80", true, true},
        {"HTTP://LOCALHOST:8080/openai/v1", true, true},
        {"http://[::1]:9000/x", true, true},
        {"ftp://127.0.0.1/p", true, false},
        {"https://api.example.com/openai/v1", false, false},
        {"http://10.0.0.1/", false, false},
        {"http://128.0.0.1/", false, false},
        {"http://127.0.0.1.example.com/", false, false},
        {"http://localhost.example.com/", false, false},
        {"http://[::1].evil/p", false, false},
        // A user part names no host of this computer for every reader.
        {"http://127.0.0.1@example.com/", false, false},
        {"ws://user@127.0.0.1/", false, false},
        {"file:///etc/passwd", false, false},
        {"127.0.0.1:80", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelka::is_loopback_address(c.url), c.address) << c.url;
        EXPECT_EQ(pelka::is_loopback_http(c.url), c.http) << c.url;
    }
}

TEST(HttpPolicy, CredentialHeaders) {
    EXPECT_TRUE(pelka::carries_credentials({{"Authorization", "Bearer t"}}));
    EXPECT_TRUE(pelka::carries_credentials({{"x-api-key", "k"}}));
    EXPECT_TRUE(pelka::carries_credentials({{"x-pelka-device-name", "Linux PC"}}));
    EXPECT_TRUE(pelka::carries_credentials({{"content-type", "a"}, {"Cookie", "s=1"}}));
    EXPECT_FALSE(pelka::carries_credentials({{"content-type", "application/json"}}));
    EXPECT_FALSE(pelka::carries_credentials({}));
}

TEST(HttpPolicy, SameOrigin) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"https://a.example/x", "https://a.example/y?q", true},
        {"https://a.example/x", "https://A.EXAMPLE:443/y", true},
        {"http://127.0.0.1:80/x", "http://127.0.0.1/y", true},
        {"https://a.example/x", "http://a.example/x", false},
        {"https://a.example/x", "https://b.a.example/x", false},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8081/x", false},
        {"http://127.0.0.1/x", "http://localhost/x", false},
        {"https://a.example/x", "/relative", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelka::same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}
