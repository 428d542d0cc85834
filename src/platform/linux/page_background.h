// What a window shows before its page's first frame. A web view paints white and
// a GTK window the theme's light grey until the web process has drawn the page,
// which for a window shown the first time can take a second or two: a dark page
// would flash white each time. Both take the page's own background colour instead,
// and so does the X window itself, which the X server fills before GTK has drawn
// anything (a window of a page that is still loading otherwise shows what the
// screen held there before).
//
// Thread safety: UI thread only.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace pelka::platform::gtk {

// `colour` is "#rrggbb"; false (and nothing changed) when it cannot be read.
bool paint_page_background(GtkWidget* window, WebKitWebView* view, const std::string& colour);

}  // namespace pelka::platform::gtk
