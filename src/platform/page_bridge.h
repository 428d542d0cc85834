// What a page asks of native code: one command call, answered exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace pelka::platform {

// Settles a page's call. Copyable; only the first answer counts. Any thread.
class Reply {
  public:
    using Sink = std::function<void(bool ok, std::string text)>;
    Reply() = default;
    explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    // `json` is the compact JSON of the answer.
    void resolve(std::string json) const { settle(true, std::move(json)); }
    // `error_text` reaches the page as the bare text of the rejection.
    void reject(std::string error_text) const { settle(false, std::move(error_text)); }

  private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic_flag done = ATOMIC_FLAG_INIT;
    };
    void settle(bool ok, std::string text) const {
        if (!state_ || state_->done.test_and_set()) return;
        state_->sink(ok, std::move(text));
    }
    std::shared_ptr<State> state_;
};

// One call of a page: command name, its arguments as JSON text, the calling window.
struct Invocation {
    std::string window;
    std::string command;
    std::string args_json;  // an object; "{}" when the page passed none
    Reply reply;
};

using InvokeHandler = std::function<void(Invocation)>;

}  // namespace pelka::platform
