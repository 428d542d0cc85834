// Where the recognition and clean-up services live and how long they may take.
// The defaults are the program's real values; tests replace them to talk to
// stand-ins on 127.0.0.1 and to keep every pause short.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelka {

using std::chrono::milliseconds;

struct RecognitionEndpoints {
    std::string groq_base = "https://api.groq.com";
    std::string anthropic_base = "https://api.anthropic.com";
    // ws:// or wss:// address of the streaming service, path included.
    std::string stream_url = "wss://stt-rt.soniox.com/transcribe-websocket";
    // Extra trust root (PEM file) for the streaming connection; empty: system roots only.
    std::string stream_ca_file;
    // The offline engine's two downloads and their SHA-256 digests (lower-case hex),
    // from the build settings. An empty archive address means no build is published.
    std::string model_url;
    std::string model_sha256;
    std::string archive_url;
    std::string archive_sha256;
    // Without an archive the offline engine is the system's whisper-cli: after the
    // absolute entries of PATH, these folders are searched ("~/" is the home folder).
    std::vector<std::string> engine_install_dirs = {"/usr/local/bin", "/usr/bin", "~/.local/bin"};
};

struct RecognitionTimings {
    // Batch recognition: pauses after failed attempts 1, 2 and 3.
    std::array<milliseconds, 3> retry_pauses{milliseconds(800), milliseconds(2000),
                                             milliseconds(4000)};
    milliseconds upload_timeout{60000};
    // Chat clean-up with the user's own key (Groq, Anthropic).
    milliseconds chat_connect_timeout{10000};
    milliseconds chat_timeout{120000};
    milliseconds backend_cleanup_timeout{30000};
    milliseconds download_timeout{600000};
    // Streaming session.
    milliseconds flush_interval{60};
    milliseconds ping_interval{10000};
    milliseconds final_wait{700};  // after the end of input
    milliseconds reply_wait{230};  // after each reply once the input has ended
    milliseconds backoff_base{200};
    milliseconds backoff_cap{3000};
    // The streaming connection has no time-out of its own; tests may set one.
    std::optional<milliseconds> stream_connect_timeout;
};

struct RecognitionSettings {
    RecognitionEndpoints endpoints;
    RecognitionTimings timings;
};

// The build's defaults.
RecognitionSettings default_recognition_settings();

// The process-wide settings every service reads unless it is handed its own.
const RecognitionSettings& recognition_settings();
// Replaces them (tests; call before any service runs).
void set_recognition_settings(RecognitionSettings s);

}  // namespace pelka
