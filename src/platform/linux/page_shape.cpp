#include "platform/linux/page_shape.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/page_api.h"

namespace pelka::platform::gtk {

namespace {

// `v` within [lo, hi] as an int; the clamping comes first, so no value overflows.
int within(double v, int lo, int hi) {
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

std::vector<PixelRect> area_pixels(const PaintedArea& a, int width, int height) {
    std::vector<PixelRect> rows;
    for (double v : {a.x, a.y, a.width, a.height, a.radius}) {
        if (!std::isfinite(v)) return rows;
    }
    if (a.width <= 0 || a.height <= 0 || width <= 0 || height <= 0) return rows;
    const double r = std::clamp(a.radius, 0.0, std::min(a.width, a.height) / 2);
    const double top = a.y, bottom = a.y + a.height;
    // Only rows and columns inside the window: an area far outside it costs nothing.
    const int first = within(std::floor(top), 0, height);
    const int last = within(std::ceil(bottom), -1, height - 1);
    for (int py = first; py <= last; ++py) {
        // A pixel belongs to the area when its centre does (edges: top and left in,
        // bottom and right out), so an area on whole pixels covers exactly those.
        const double cy = py + 0.5;
        if (cy < top || cy >= bottom) continue;
        // How far the row's centre lies inside a corner's band, and so how far the
        // rounding takes from each side.
        double into = 0;
        if (cy < top + r) into = top + r - cy;
        if (cy > bottom - r) into = cy - (bottom - r);
        const double inset = r - std::sqrt(std::max(0.0, r * r - into * into));
        const double left = a.x + inset, right = a.x + a.width - inset;
        const int x0 = within(std::ceil(left - 0.5), 0, width);
        const int x1 = within(std::ceil(right - 0.5) - 1, -1, width - 1);
        if (x1 < x0) continue;
        PixelRect row{x0, py, x1 - x0 + 1, 1};
        if (!rows.empty()) {
            PixelRect& prev = rows.back();
            if (prev.x == row.x && prev.width == row.width && prev.y + prev.height == py) {
                ++prev.height;
                continue;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {

// A number property of a posted object; nothing when it is missing or not a number.
bool number_of(JSCValue* object, const char* name, double& out) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    bool ok = jsc_value_is_number(v);
    if (ok) out = jsc_value_to_double(v);
    g_object_unref(v);
    return ok && std::isfinite(out);
}

// The areas of a message: an array of {x, y, width, height, radius}. Entries that
// are not such objects are left out; nothing at all when the message is no array.
bool areas_of(JSCValue* message, std::vector<PaintedArea>& out) {
    if (!jsc_value_is_array(message)) return false;
    JSCValue* length_v = jsc_value_object_get_property(message, "length");
    const int32_t length = jsc_value_to_int32(length_v);
    g_object_unref(length_v);
    out.clear();
    for (int32_t i = 0; i < length && out.size() < kMaxPaintedAreas; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(message, static_cast<guint>(i));
        PaintedArea a;
        if (jsc_value_is_object(item) && number_of(item, "x", a.x) && number_of(item, "y", a.y) &&
            number_of(item, "width", a.width) && number_of(item, "height", a.height) &&
            number_of(item, "radius", a.radius)) {
            out.push_back(a);
        }
        g_object_unref(item);
    }
    return true;
}

}  // namespace

PageShape::PageShape(GtkWidget* window, WebKitUserContentManager* ucm)
    : window_(window),
      ucm_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(ucm))),
      screen_(gtk_widget_get_screen(window)) {
    message_handler_ =
        g_signal_connect(ucm_, (std::string("script-message-received::") + kShapeHandler).c_str(),
                         G_CALLBACK(&PageShape::on_message), this);
    webkit_user_content_manager_register_script_message_handler(ucm_, kShapeHandler);
    screen_handler_ = g_signal_connect(screen_, "composited-changed",
                                       G_CALLBACK(&PageShape::on_composited_changed), this);
}

PageShape::~PageShape() {
    g_signal_handler_disconnect(screen_, screen_handler_);
    g_signal_handler_disconnect(ucm_, message_handler_);
    webkit_user_content_manager_unregister_script_message_handler(ucm_, kShapeHandler);
    g_object_unref(ucm_);
}

void PageShape::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, void* self) {
    auto* shape = static_cast<PageShape*>(self);
    if (!areas_of(webkit_javascript_result_get_js_value(result), shape->areas_)) return;
    shape->told_ = true;
    shape->apply();
}

void PageShape::on_composited_changed(GdkScreen*, void* self) {
    static_cast<PageShape*>(self)->apply();
}

void PageShape::apply() {
    // Until the page has said what it paints, the window stays whole: better a
    // black box than an overlay that never shows.
    if (!told_ || gdk_screen_is_composited(screen_)) {
        gtk_widget_shape_combine_region(window_, nullptr);
        gtk_widget_input_shape_combine_region(window_, nullptr);
        return;
    }
    // The areas are not cut to the window's size here, which may lag behind the page
    // while the window is being resized; X cuts the shape to the window itself.
    cairo_region_t* region = cairo_region_create();
    for (const auto& area : areas_) {
        for (const auto& r : area_pixels(area, kMaxShapeSide, kMaxShapeSide)) {
            cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
            cairo_region_union_rectangle(region, &rect);
        }
    }
    // Sizes here are the window's logical pixels; GDK scales them to the screen's.
    gtk_widget_shape_combine_region(window_, region);
    gtk_widget_input_shape_combine_region(window_, region);
    cairo_region_destroy(region);
}

}  // namespace pelka::platform::gtk
