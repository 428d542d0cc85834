/*
 * Publishes the application handle once. call_once copies the first handle into a static, and a
 * release store then publishes its address, so an acquire load sees either null or a fully copied
 * handle.
 */
#include "core/app_slot.h"

#include <atomic>
#include <mutex>

namespace pelka {

namespace {

std::once_flag g_once;
AppHandle g_app;
std::atomic<const AppHandle*> g_slot{nullptr};

}  // namespace

void set_app_handle(const AppHandle& app) {
    std::call_once(g_once, [&] {
        g_app = app;
        g_slot.store(&g_app, std::memory_order_release);
    });
}

const AppHandle* app_handle() {
    return g_slot.load(std::memory_order_acquire);
}

}  // namespace pelka
