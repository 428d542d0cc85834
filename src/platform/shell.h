// The application shell as the program sees it: windows by label, events to
// every page, and work handed to the UI thread. The real one is GTK + WebKitGTK
// (platform/linux), the fake records everything (platform/fake).
//
// Thread safety: every member may be called from any thread; the shell moves
// window work onto its UI thread itself (and runs it inline on the UI thread).
// Queries asked from another thread wait for the UI thread's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelka::platform {

// A monitor in physical pixels, with its scale factor.
struct Monitor {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 1.0;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A point in physical screen pixels.
struct Point {
    double x = 0;
    double y = 0;
};

struct Position {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

class Shell {
  public:
    virtual ~Shell() = default;

    // Delivers an event (name and compact JSON payload) to the page of every
    // window, visible or hidden.
    virtual Result<void> emit(std::string_view event, std::string payload_json) = 0;

    // Delivers a message (compact JSON) to one channel that the page of window
    // `label` opened for a call of its own; no other page sees it. A shell
    // without pages answers an error.
    virtual Result<void> message_page(std::string_view label, uint64_t channel,
                                      std::string payload_json) {
        (void)label, (void)channel, (void)payload_json;
        return Error("message_page is not supported");
    }

    // Window operations by label ("overlay", "menu", "settings", "onboarding").
    virtual bool has_window(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;

    // Geometry and stacking, for placing the overlay. Sizes are logical pixels,
    // positions physical ones. A shell without a desktop answers errors.
    virtual Result<void> set_size(std::string_view label, double width, double height) {
        (void)label, (void)width, (void)height;
        return Error("set_size is not supported");
    }
    virtual Result<void> set_position(std::string_view label, Position pos) {
        (void)label, (void)pos;
        return Error("set_position is not supported");
    }
    virtual Result<Position> outer_position(std::string_view label) {
        (void)label;
        return Error("outer_position is not supported");
    }
    virtual Result<double> scale_factor(std::string_view label) {
        (void)label;
        return Error("scale_factor is not supported");
    }
    // Makes the window and its page background fully transparent.
    virtual Result<void> set_transparent_background(std::string_view label) {
        (void)label;
        return Error("set_transparent_background is not supported");
    }
    // Keeps the window above others and maps it if hidden, without giving it the
    // focus and without moving or resizing it.
    virtual Result<void> raise_without_focus(std::string_view label) {
        (void)label;
        return Error("raise_without_focus is not supported");
    }
    virtual Result<std::vector<Monitor>> monitors() { return Error("monitors are not supported"); }
    virtual std::optional<Monitor> primary_monitor() { return std::nullopt; }
    virtual std::optional<Point> cursor_position() { return std::nullopt; }

    // Runs `fn` on the UI thread (inline when already there) without waiting.
    virtual void run_on_ui(std::function<void()> fn) = 0;
    // Runs `fn` on the UI thread once `delay` has passed, without holding the
    // loop meanwhile (the real shell uses a loop timer). Work still waiting when
    // the shell goes away is dropped.
    virtual void run_on_ui_later(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Runs `fn` on the UI thread once every window's page has finished its first
    // load (at once when they have, or when the shell has no pages), so an event
    // sent from `fn` finds the pages' listeners in place.
    virtual void when_pages_loaded(std::function<void()> fn) { run_on_ui(std::move(fn)); }
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
};

}  // namespace pelka::platform
