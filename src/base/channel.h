// Channels between threads: an unbounded multi-producer queue whose receiver
// learns when every sender is gone, as the recorder, hook and sample channels need.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace pelka {

template <class T>
class ChannelCore {
public:
    void push(T v) {
        {
            std::lock_guard lk(m_);
            if (receiver_gone_) return;
            q_.push_back(std::move(v));
        }
        cv_.notify_one();
    }
    bool receiver_alive() {
        std::lock_guard lk(m_);
        return !receiver_gone_;
    }
    void add_sender() {
        std::lock_guard lk(m_);
        ++senders_;
    }
    void drop_sender() {
        {
            std::lock_guard lk(m_);
            --senders_;
        }
        cv_.notify_all();
    }
    void drop_receiver() {
        std::lock_guard lk(m_);
        receiver_gone_ = true;
        q_.clear();
    }
    // Blocks until a value arrives; nullopt once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return !q_.empty() || senders_ == 0; });
        return pop_locked();
    }
    // Like recv, but gives up after `timeout`; `timed_out` tells the two empty outcomes apart.
    std::optional<T> recv_for(std::chrono::milliseconds timeout, bool* timed_out = nullptr) {
        std::unique_lock lk(m_);
        bool ready = cv_.wait_for(lk, timeout, [&] { return !q_.empty() || senders_ == 0; });
        if (timed_out) *timed_out = !ready;
        return pop_locked();
    }
    std::optional<T> try_recv() {
        std::lock_guard lk(m_);
        return pop_locked();
    }
    bool disconnected() {
        std::lock_guard lk(m_);
        return senders_ == 0 && q_.empty();
    }

private:
    std::optional<T> pop_locked() {
        if (q_.empty()) return std::nullopt;
        T v = std::move(q_.front());
        q_.pop_front();
        return v;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> q_;
    int senders_ = 0;
    bool receiver_gone_ = false;
};

// The sending end; copies are further senders. Safe to use from any thread.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelCore<T>> c) : c_(std::move(c)) {
        if (c_) c_->add_sender();
    }
    Sender(const Sender& o) : Sender(o.c_) {}
    Sender(Sender&& o) noexcept : c_(std::move(o.c_)) {}
    Sender& operator=(Sender o) {
        std::swap(c_, o.c_);
        return *this;
    }
    ~Sender() { reset(); }
    void reset() {
        if (c_) c_->drop_sender();
        c_.reset();
    }
    // False when there is no channel or its receiver is gone.
    bool send(T v) const {
        if (!c_ || !c_->receiver_alive()) return false;
        c_->push(std::move(v));
        return true;
    }
    explicit operator bool() const { return c_ != nullptr; }

private:
    std::shared_ptr<ChannelCore<T>> c_;
};

// The receiving end; move-only. Dropping it makes later sends fail.
template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelCore<T>> c) : c_(std::move(c)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        reset();
        c_ = std::move(o.c_);
        return *this;
    }
    ~Receiver() { reset(); }
    void reset() {
        if (c_) c_->drop_receiver();
        c_.reset();
    }
    std::optional<T> recv() { return c_ ? c_->recv() : std::nullopt; }
    std::optional<T> recv_for(std::chrono::milliseconds t, bool* timed_out = nullptr) {
        return c_ ? c_->recv_for(t, timed_out) : std::nullopt;
    }
    std::optional<T> try_recv() { return c_ ? c_->try_recv() : std::nullopt; }
    bool disconnected() { return !c_ || c_->disconnected(); }
    explicit operator bool() const { return c_ != nullptr; }

private:
    std::shared_ptr<ChannelCore<T>> c_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace pelka
