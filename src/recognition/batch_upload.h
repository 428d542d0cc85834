// The two uploads of batch recognition: Groq's Whisper transcription (multipart)
// and the backend's own transcription endpoint (raw WAV body).
//
// Thread safety: may be called from any thread; each call builds its own client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "recognition/settings.h"

namespace pelka {

// POST {groq_base}/openai/v1/audio/transcriptions; answers the trimmed `text`.
// A status outside 200-299 fails "Groq HTTP {status}: {/error/message}".
Result<std::string> groq_transcribe(std::string_view wav, const std::string& key,
                                    const std::string& language, const std::string& prompt,
                                    const RecognitionSettings& s = recognition_settings());

// POST {backend}/api/pelka/transcribe?language=..[&prompt=..][&seconds=..]; answers
// the whole JSON reply. A status outside 200-299 fails "backend HTTP {status}: {message}".
Result<json::Value> backend_transcribe(std::string_view wav, const std::string& backend_url,
                                       const std::string& language, const std::string& prompt,
                                       const std::string& token, uint32_t seconds,
                                       const RecognitionSettings& s = recognition_settings());

// Why an upload failed, looking down the error's causes (so a kept take's
// "saved" error answers for the upload behind it): "net" (no exchange with the
// service), "login" (the backend refused the sign-in), "auth" (Groq refused the
// key) or "server" (the service answered with an error or an unreadable reply).
std::string_view upload_failure_class(const Error& e);

}  // namespace pelka
