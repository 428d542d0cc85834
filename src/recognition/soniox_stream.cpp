// The streaming session over its WebSocket connection (stream_connection.h).
#include "recognition/soniox_stream.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/events.h"
#include "core/log.h"
#include "recognition/soniox_protocol.h"
#include "recognition/stream_connection.h"

namespace pelka {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;

// How often the sample bridge looks whether the session has ended.
constexpr std::chrono::milliseconds kBridgePoll{20};

// What failed, for the error text once the reconnections are used up.
enum class FailureKind { Connect, StartMessage, Resend, Streaming };

// All session state lives on one io_context run on the caller's thread. Only the bridge runs on
// another thread: it reaches the loop through net::post and shares only take_.samples and stop_.
// Each async handler captures the generation gen_ and does nothing once a newer connection has
// replaced its own.
class Session {
  public:
    Session(const Config& cfg, const CaptureFormat& format, const AppHandle& app,
            Receiver<SampleBlock>& rx, StreamTake& take, const RecognitionSettings& s)
        : s_(s),
          app_(app),
          take_(take),
          rx_(rx),
          url_(parse_stream_url(s.endpoints.stream_url)),
          start_message_(std::make_shared<const std::string>(
              soniox_start_message(cfg.soniox_key, cfg.language, format.sample_rate))),
          flush_timer_(ioc_),
          ping_timer_(ioc_),
          deadline_timer_(ioc_),
          backoff_timer_(ioc_) {
        // Both trust-root loads report into ec, which is not checked, so a failed load does not
        // stop construction; the TLS handshake decides later.
        error_code ec;
        ssl_.set_default_verify_paths(ec);
        if (!s.endpoints.stream_ca_file.empty())
            ssl_.load_verify_file(s.endpoints.stream_ca_file, ec);
    }

    Result<std::string> run() {
        // The bridge starts before the loop, so blocks are posted even while the first connection
        // is still opening.
        bridge_ = std::thread([this] { bridge(); });
        connect();
        ioc_.run();
        // ioc_.run returns after finish calls ioc_.stop, or when the loop runs out of work. stop_
        // is then set before the join, so the bridge leaves its poll within about kBridgePoll.
        stop_ = true;
        bridge_.join();
        // The take's flags are written only after the join, when no other thread touches take_ any
        // more.
        take_.input_ended = end_of_input_;
        take_.heard = final_;
        // No result means the loop ran dry without finish, and the text heard so far is the
        // answer.
        if (!result_) return final_;
        return std::move(*result_);
    }

  private:
    // ---- samples: a thread hands the channel's blocks to the event loop ----

    // The bridge alone writes the take while the session runs. A block joins the
    // take the moment it leaves the channel, so that nothing taken is lost however
    // the session ends: not while connecting, not when the loop stops before a
    // handed-over block is sent.
    void bridge() {
        while (!stop_) {
            bool timed_out = false;
            // An empty result with timed_out still false means the channel has closed.
            auto block = rx_.recv_for(kBridgePoll, &timed_out);
            if (block) {
                take_.samples.insert(take_.samples.end(), block->begin(), block->end());
                // The block is appended to take_ on this thread and then moved into the loop, so
                // the loop never reads take_.samples while the session runs.
                net::post(ioc_, [this, b = std::move(*block)]() mutable {
                    inbox_.push_back(std::move(b));
                    pump();
                });
            } else if (!timed_out) {
                net::post(ioc_, [this] {
                    input_closed_ = true;
                    // The take is over while the service keeps failing: waiting out
                    // the back-off would only delay the caller's fall-back, which
                    // has the whole take.
                    if (!streaming_ && failures_ > 0 && !result_) return give_up();
                    pump();
                });
                // The bridge ends at the close. stop_ is what ends it when the session finishes
                // while the channel stays open.
                return;
            }
        }
    }

    // ---- connecting ----

    void connect() {
        // An unparsable stream_url counts as a connect failure, so it goes through the same
        // back-off path until the attempts run out.
        if (!url_) {
            append_log("WS connect failed: invalid address " + s_.endpoints.stream_url);
            failure(FailureKind::Connect, "invalid address " + s_.endpoints.stream_url);
            return;
        }
        // Each attempt gets a new generation, so late handlers of a dropped connection see g !=
        // gen_ and return.
        const uint64_t g = ++gen_;
        if (url_->tls)
            conn_ = make_tls_stream_connection(ioc_, ssl_);
        else
            conn_ = make_plain_stream_connection(ioc_);
        conn_->open(*url_, s_.timings.stream_connect_timeout, [this, g](error_code ec) {
            if (g != gen_) return;
            if (ec) {
                append_log("WS connect failed: " + ec.message());
                failure(FailureKind::Connect, ec.message());
                return;
            }
            // The start message goes out as a text frame before any audio, and the unsent frame is
            // resent only after it.
            conn_->write(false, start_message_, [this, g](error_code ec) {
                if (g != gen_) return;
                if (ec) return failure(FailureKind::StartMessage, ec.message());
                resend_unsent(g);
            });
        });
    }

    // unsent_ holds at most the one frame that failed in send_audio. It is cleared only when the
    // resend succeeds, so a failure here keeps it for the next attempt.
    void resend_unsent(uint64_t g) {
        if (unsent_.empty()) return connected();
        auto copy = std::make_shared<const std::string>(unsent_);
        conn_->write(true, copy, [this, g](error_code ec) {
            if (g != gen_) return;
            if (ec) return failure(FailureKind::Resend, ec.message());
            unsent_.clear();
            connected();
        });
    }

    void connected() {
        // failures_ is reset only here, so kMaxStreamFailures counts attempts without a success in
        // between. The "recording" status replaces the earlier "reconnect" one.
        if (failures_ != 0) (void)emit_status(app_, "pelka://state", "recording");
        failures_ = 0;
        pending_.clear();
        pending_.reserve(2 * kStreamFrameBytes);
        level_sum_ = 0;
        level_count_ = 0;
        streaming_ = true;
        // Both ticks come at once on every connection: a ping and a level event.
        ping_due_ = true;
        flush_due_ = 1;
        const auto now = Clock::now();
        next_flush_ = now + s_.timings.flush_interval;
        next_ping_ = now + s_.timings.ping_interval;
        arm_flush();
        arm_ping();
        arm_read();
        pump();
    }

    // ---- timers and reading: each only marks work for the pump ----

    void arm_flush() {
        // After the end of input no flush ticks run: end_input sends what is left and the deadline
        // takes over.
        if (end_of_input_) return;
        const uint64_t g = gen_;
        flush_timer_.expires_at(next_flush_);
        flush_timer_.async_wait([this, g](error_code ec) {
            if (ec || g != gen_ || end_of_input_) return;
            // flush_due_ counts owed ticks. After a 200 ms stall at a 60 ms interval, the past
            // expiry times fire back to back and add about three ticks.
            ++flush_due_;
            // Missed ticks come one after another.
            next_flush_ += s_.timings.flush_interval;
            arm_flush();
            pump();
        });
    }

    void arm_ping() {
        const uint64_t g = gen_;
        ping_timer_.expires_at(next_ping_);
        ping_timer_.async_wait([this, g](error_code ec) {
            if (ec || g != gen_) return;
            ping_due_ = true;
            // Missed ticks are skipped.
            next_ping_ += s_.timings.ping_interval;
            const auto now = Clock::now();
            // With a 10 s interval, a loop stalled for 25 s sends one ping and schedules the next
            // one 10 s from now, instead of sending three in a row.
            if (next_ping_ <= now) next_ping_ = now + s_.timings.ping_interval;
            arm_ping();
            pump();
        });
    }

    void arm_read() {
        // At most one read is outstanding; on_read arms the next one after handling each reply.
        if (read_armed_) return;
        read_armed_ = true;
        const uint64_t g = gen_;
        conn_->read([this, g](error_code ec, std::string data) {
            if (g != gen_) return;
            read_armed_ = false;
            // Reads are queued rather than handled here, because a write may be in flight; pump
            // handles them once busy_ is false.
            reads_.emplace_back(ec, std::move(data));
            pump();
        });
    }

    void set_deadline(std::chrono::milliseconds from_now) {
        // expires_after aborts the pending wait, whose handler then returns on the error. Each
        // call therefore replaces the deadline rather than adding a second one.
        deadline_timer_.expires_after(from_now);
        deadline_timer_.async_wait([this](error_code ec) {
            if (ec) return;
            deadline_due_ = true;
            pump();
        });
    }

    // ---- the streaming loop: one thing at a time, never while a frame is being sent ----

    void pump() {
        // The order of priority is deadline, replies, ping, flush, new samples, end of input. Each
        // send sets busy_ and its completion calls pump again, so at most one write or ping is on
        // the socket at a time.
        while (!busy_ && streaming_ && !result_) {
            // The deadline answers the final text plus any trailing partial words not yet made
            // final.
            if (deadline_due_) return finish(merge_partial(final_, partial_));
            if (!reads_.empty()) {
                auto [ec, data] = std::move(reads_.front());
                reads_.pop_front();
                on_read(ec, data);
                continue;
            }
            if (ping_due_) {
                ping_due_ = false;
                send_ping();
                continue;
            }
            if (flush_due_ > 0 && !end_of_input_) {
                --flush_due_;
                flush_tick();
                continue;
            }
            if (!end_of_input_ && !inbox_.empty()) {
                take_samples();
                continue;
            }
            // end_input runs only once the inbox is empty, so every sample posted before the close
            // is sent ahead of the end-of-audio frame.
            if (!end_of_input_ && input_closed_) {
                end_input();
                continue;
            }
            return;
        }
    }

    void take_samples() {
        SampleBlock& block = inbox_.front();
        // The loop writes samples as little-endian bytes, resumes at inbox_offset_ when an earlier
        // call stopped mid-block, and sums the squares for the level.
        while (inbox_offset_ < block.size()) {
            const int16_t v = block[inbox_offset_++];
            const auto u = static_cast<uint16_t>(v);
            pending_.push_back(static_cast<char>(u & 0xFF));
            pending_.push_back(static_cast<char>(u >> 8));
            const double x = v / 32768.0;
            level_sum_ += x * x;
            ++level_count_;
            // A full frame of 3840 bytes (1920 samples) is sent at once, and the loop resumes from
            // that send's completion. A 4000-sample block thus gives two frames and leaves 160
            // samples pending.
            if (pending_.size() >= kStreamFrameBytes) {
                // When the frame ends exactly at the block's end, the block is popped before
                // sending, so no empty remainder stays in the inbox.
                if (inbox_offset_ == block.size()) next_block();
                send_audio(take_pending(), [this] { pump(); });
                return;
            }
        }
        next_block();
    }

    void next_block() {
        inbox_.pop_front();
        inbox_offset_ = 0;
    }

    std::shared_ptr<const std::string> take_pending() {
        // The shared_ptr keeps the bytes alive until the asynchronous write finishes, and lets a
        // failed frame be copied into unsent_.
        auto frame = std::make_shared<const std::string>(std::move(pending_));
        pending_ = std::string();
        pending_.reserve(2 * kStreamFrameBytes);
        return frame;
    }

    // Sends one audio frame; a failed frame becomes the unsent chunk.
    void send_audio(std::shared_ptr<const std::string> frame, std::function<void()> then) {
        busy_ = true;
        const uint64_t g = gen_;
        conn_->write(true, frame, [this, g, frame, then](error_code ec) {
            if (g != gen_) return;
            busy_ = false;
            if (ec) {
                // Only this frame is kept, and a later successful connection resends it first.
                unsent_ = *frame;
                return failure(FailureKind::Streaming, ec.message());
            }
            then();
        });
    }

    void flush_tick() {
        // Flush ticks send partial frames every flush_interval, so speech reaches the service even
        // when frames fill slowly. The level goes out on every tick, after the send when there is
        // one.
        if (pending_.empty()) return emit_tick_level();
        send_audio(take_pending(), [this] {
            emit_tick_level();
            pump();
        });
    }

    void emit_tick_level() {
        (void)emit_level(app_, level_from(level_sum_, level_count_));
        // The reset makes each level event cover only the samples taken since the previous tick.
        level_sum_ = 0;
        level_count_ = 0;
    }

    void send_ping() {
        busy_ = true;
        const uint64_t g = gen_;
        conn_->ping([this, g](error_code ec) {
            if (g != gen_) return;
            busy_ = false;
            if (ec) return failure(FailureKind::Streaming, ec.message());
            pump();
        });
    }

    void end_input() {
        // Flush ticks stop and the final_wait deadline is armed first, so a service that never
        // answers still ends the session after final_wait.
        end_of_input_ = true;
        flush_due_ = 0;
        flush_timer_.cancel();
        set_deadline(s_.timings.final_wait);
        // Failures of these two sends are ignored: the replies decide from here on.
        busy_ = true;
        const uint64_t g = gen_;
        auto send_end = [this, g] {
            if (g != gen_) return;
            // An empty text frame is the end of the audio.
            conn_->write(false, std::make_shared<const std::string>(), [this, g](error_code) {
                if (g != gen_) return;
                busy_ = false;
                pump();
            });
        };
        if (pending_.empty()) return send_end();
        // Leftover pending audio goes first, then the end frame. busy_ stays set until the end
        // frame completes.
        conn_->write(true, take_pending(), [send_end](error_code) { send_end(); });
    }

    // ---- replies ----

    void on_read(error_code ec, const std::string& data) {
        if (ec) {
            if (!is_stream_closed(ec)) append_log("WS read error: " + ec.message());
            // After the end of input, a closed or failed read ends the session with the final text
            // rather than reconnecting; is_stream_closed only decides whether it is logged.
            if (end_of_input_) return finish(final_);
            return failure(FailureKind::Streaming, ec.message());
        }
        on_reply(data);
        if (!result_ && streaming_) arm_read();
    }

    void on_reply(const std::string& data) {
        // A frame that does not read as a reply is ignored, apart from the deadline below.
        if (auto r = parse_soniox_response(data)) {
            // An error reply ends the session at once, and the words heard so far still reach the
            // caller through take_.heard.
            if (r->error_code)
                return finish(Error(soniox_error_text(*r->error_code, r->error_message)));
            std::string partial;
            for (const auto& t : r->tokens) {
                // Marker tokens are skipped. Final tokens accumulate in final_ across replies,
                // while the non-final ones build a fresh partial on each reply.
                if (t.text == "<end>" || t.text == "<fin>") continue;
                (t.is_final ? final_ : partial) += t.text;
            }
            partial_ = std::move(partial);
            (void)emit_partial(app_, PartialTranscript{final_, partial_});
            if (r->finished) return finish(final_);
        }
        // The first reply after the end of input may shorten the wait.
        if (end_of_input_) set_deadline(s_.timings.reply_wait);
    }

    // ---- failures, back-off and the end ----

    void failure(FailureKind kind, const std::string& error_text) {
        // After the end of input, failures do not reconnect: the session ends with what was heard.
        if (end_of_input_) return finish(final_);
        ++failures_;
        last_failure_ = {kind, error_text};
        // Once the take is over there is nothing left to stream: what the service
        // heard on the lost connection is gone with it, and the caller has the
        // whole take for its fall-back.
        if (failures_ > kMaxStreamFailures || input_closed_) return give_up();
        const uint32_t n = failures_;
        if (kind == FailureKind::Streaming)
            append_log("WS reconnect #" + std::to_string(n) + " (backoff)");
        (void)emit_status(app_, "pelka://state", "reconnect");
        // Dropping the connection bumps gen_, so its pending handlers return, and it discards
        // pending_ audio not yet framed. Blocks still in inbox_ survive and are sent after
        // reconnecting.
        drop_connection();
        backoff_timer_.expires_after(
            backoff_delay(n, s_.timings.backoff_base, s_.timings.backoff_cap));
        backoff_timer_.async_wait([this](error_code ec) {
            if (ec || result_) return;
            connect();
        });
    }

    // No more attempts: the text so far, or the error of the last failure.
    void give_up() {
        // Any final text wins over the error: a partly heard take is answered as text.
        if (!final_.empty()) return finish(final_);
        const std::string n = std::to_string(failures_);
        // The error text depends on which step failed last, and only the connect case includes the
        // attempt count and the cause.
        switch (last_failure_.first) {
            case FailureKind::Connect:
                return finish(Error("ASRCODE:net: connect selhal po " + n +
                                    " pokusech: " + last_failure_.second));
            case FailureKind::StartMessage:
                return finish(Error("ASRCODE:net: start config se nepodařilo odeslat"));
            case FailureKind::Resend:
                return finish(Error("ASRCODE:net: doposlání bufferu selhalo"));
            case FailureKind::Streaming:
                return finish(Error("ASRCODE:net: spojení padlo, reconnect vyčerpán"));
        }
    }

    void drop_connection() {
        // gen_ is bumped first, so every handler still queued for this connection, including those
        // that shut() aborts, becomes a no-op.
        ++gen_;
        if (conn_) conn_->shut();
        conn_.reset();
        flush_timer_.cancel();
        ping_timer_.cancel();
        streaming_ = false;
        busy_ = false;
        read_armed_ = false;
        reads_.clear();
        ping_due_ = false;
        flush_due_ = 0;
        pending_.clear();
    }

    void finish(Result<std::string> r) {
        // Only the first outcome counts, and later calls from competing handlers return.
        if (result_) return;
        result_.emplace(std::move(r));
        drop_connection();
        deadline_timer_.cancel();
        backoff_timer_.cancel();
        stop_ = true;
        // ioc_.stop makes run() return even with timers or the bridge's posts still queued.
        ioc_.stop();
    }

    net::io_context ioc_;  // first: destroyed after every object that uses it
    ssl::context ssl_{ssl::context::tls_client};
    const RecognitionSettings& s_;
    const AppHandle& app_;
    StreamTake& take_;  // samples: the bridge's; the rest: set once the loop is over
    Receiver<SampleBlock>& rx_;
    std::optional<StreamUrl> url_;
    std::shared_ptr<const std::string> start_message_;

    std::thread bridge_;
    // It is atomic because the bridge thread polls it while finish and run set it.
    std::atomic<bool> stop_{false};
    // Blocks posted by the bridge wait here across reconnections, so audio taken during back-off
    // is sent once a connection is open.
    std::deque<SampleBlock> inbox_;
    size_t inbox_offset_ = 0;
    bool input_closed_ = false;

    std::shared_ptr<StreamConnection> conn_;
    uint64_t gen_ = 0;  // connection generation: handlers of an older one do nothing
    bool streaming_ = false;
    bool busy_ = false;  // a frame is being sent
    bool read_armed_ = false;
    std::deque<std::pair<error_code, std::string>> reads_;
    bool ping_due_ = false;
    // The number of flush ticks owed; the value is set to 0 at the end of input and on every drop.
    uint32_t flush_due_ = 0;
    bool deadline_due_ = false;

    net::steady_timer flush_timer_, ping_timer_, deadline_timer_, backoff_timer_;
    Clock::time_point next_flush_, next_ping_;

    // final_ only grows, while partial_ is replaced by each reply.
    std::string final_, partial_;
    // pending_ holds audio bytes not yet sent as a frame, and unsent_ holds the last frame whose
    // send failed.
    std::string pending_, unsent_;
    double level_sum_ = 0;
    uint64_t level_count_ = 0;
    bool end_of_input_ = false;
    uint32_t failures_ = 0;
    std::pair<FailureKind, std::string> last_failure_{FailureKind::Connect, {}};
    // It is set once, by finish, and it stops pump and every reconnection.
    std::optional<Result<std::string>> result_;
};

}  // namespace

Result<std::string> soniox_stream(const Config& cfg, const CaptureFormat& format,
                                  const AppHandle& app, Receiver<SampleBlock>& samples,
                                  StreamTake& take, const RecognitionSettings& s) {
    // Session owns the io_context and holds references to the caller's objects, so it lives on
    // this stack frame for the whole blocking run.
    Session session(cfg, format, app, samples, take, s);
    return session.run();
}

}  // namespace pelka
