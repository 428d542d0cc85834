// A transparent window on a screen without a compositor: X draws its transparent
// pixels as black, so the overlay would be a black box with the pill in it, and
// what the page painted before stays where the page is now transparent. There the
// window is cut to what its page paints: the page tells the areas it draws (rounded
// rectangles in its own pixels) through the page API's `setShape`, and the window
// takes them as its bounding and input shape. With a compositor the window keeps
// its full rectangle and real transparency; the shape follows the screen when a
// compositor comes or goes.
//
// Thread safety: UI thread only.
#pragma once

#include <cstddef>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _GdkScreen GdkScreen;

namespace pelka::platform::gtk {

// One area a page paints, in its CSS pixels (the window's logical pixels).
struct PaintedArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;  // of its corners; more than half the shorter side makes a pill
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The whole pixels of a window of `width` x `height` whose centres lie inside the
// area: rows of equal extent joined into one rectangle, top to bottom. An area with
// a value that is not finite, or no size, covers nothing.
std::vector<PixelRect> area_pixels(const PaintedArea& area, int width, int height);

// At most this many areas of one message are taken; the rest are left out.
inline constexpr std::size_t kMaxPaintedAreas = 16;
// No part of an area beyond this many logical pixels from the window's corner
// counts: no window of ours is that large.
inline constexpr int kMaxShapeSide = 8192;

// Cuts `window` to what the page of its view paints while the screen is not
// composited. Listens to the page's messages from its construction on, so it must
// exist before the page loads.
class PageShape {
  public:
    PageShape(GtkWidget* window, WebKitUserContentManager* ucm);
    ~PageShape();
    PageShape(const PageShape&) = delete;
    PageShape& operator=(const PageShape&) = delete;

  private:
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, void* self);
    static void on_composited_changed(GdkScreen*, void* self);
    void apply();

    GtkWidget* window_;
    WebKitUserContentManager* ucm_;  // a reference of ours
    GdkScreen* screen_;
    unsigned long message_handler_ = 0;
    unsigned long screen_handler_ = 0;
    bool told_ = false;  // the page has said what it paints
    std::vector<PaintedArea> areas_;
};

}  // namespace pelka::platform::gtk
