#include "platform/linux/web_engine_env.h"

#include <glib.h>

namespace pelka::platform::gtk {

void set_web_engine_environment() {
    // WebKit's DMA-BUF renderer costs about 45 MB more for our four small pages
    // (and shows blank pages on some drivers); the shared-memory path is
    // enough for them.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // JavaScriptCore's optimising tier (DFG) starts as soon as any function of a
    // page runs a few thousand times (the translation lookup does at load), and
    // its compiler threads and their heaps stay: about 6 MB in the web process
    // for a few hundred bytes of faster code. Our pages are small forms whose
    // scripts the baseline JIT runs fast enough.
    g_setenv("JSC_useDFGJIT", "false", FALSE);
}

}  // namespace pelka::platform::gtk
