#include "platform/linux/web_engine_env.h"

#include <vector>

namespace pelka::platform::gtk {

namespace {

// Written once, before any other thread starts; only read after that.
std::vector<const char*>& added() {
    static std::vector<const char*> names;
    return names;
}

void set_unless_the_user_did(const char* name, const char* value) {
    if (g_getenv(name)) return;
    g_setenv(name, value, TRUE);
    added().push_back(name);
}

}  // namespace

void set_web_engine_environment() {
    // WebKit's DMA-BUF renderer costs about 45 MB more for our four small pages
    // (and shows blank pages on some drivers); the shared-memory path is
    // enough for them.
    set_unless_the_user_did("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // JavaScriptCore's optimising tier (DFG) starts as soon as any function of a
    // page runs a few thousand times (the translation lookup does at load), and
    // its compiler threads and their heaps stay: about 6 MB in the web process
    // for a few hundred bytes of faster code. Our pages are small forms whose
    // scripts the baseline JIT runs fast enough.
    set_unless_the_user_did("JSC_useDFGJIT", "false");
}

void leave_out_web_engine_environment(GAppLaunchContext* context) {
    for (const char* name : added()) g_app_launch_context_unsetenv(context, name);
}

}  // namespace pelka::platform::gtk
