// The device window on GTK 4: a GtkDrawingArea painted from the last composed screen, a drag
// gesture as the finger, a key controller for typing and the simulator's keys.
#include "platform/simulator/device_window.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/device/environment.h"
#include "platform/foundation/console.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/graphics/cairo_surface.h"
#include "platform/simulator/x11_windows.h"
#include "platform/ui/application_main.h"
#include "platform/ui/render.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

namespace platform::simulator {

namespace {

constexpr int kTouchId = 1;
// A press that moves less than this (points) and lands on a web page is a click on the page.
constexpr double kClickSlop = 10;
// Frames never come closer than this many times the time the last one took to compose, so a
// page with web views (their pictures take tens of milliseconds) leaves time for input.
constexpr double kFrameBudgetFactor = 2;
// Room the desktop's own panels and the window's title bar take.
constexpr int kDesktopRoomX = 48, kDesktopRoomY = 96;
// The status bar shows the same time in every picture, so screenshots compare across runs.
constexpr const char* kStatusBarTime = "9:41";
constexpr double kStatusBarFontSize = 15;
constexpr double kTabletStatusBarHeight = 24;
// Far outside any desktop: where the web views' own toplevels go (WebKit draws only into mapped
// windows, but nobody needs to see them beside the device).
constexpr int kTuckedAway = -20000;

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isLandscape(int o) {
  return o == ui::OrientationLandscapeLeft || o == ui::OrientationLandscapeRight;
}

int uprightOr(int o) {
  return o >= 1 && o <= 4 ? o : ui::OrientationPortrait;
}

// Quarter turns of the device, clockwise: portrait, landscape left (top to the right), upside
// down, landscape right.
int turned(int orientation, int steps) {
  static const int order[] = {ui::OrientationPortrait, ui::OrientationLandscapeLeft,
                              ui::OrientationPortraitUpsideDown, ui::OrientationLandscapeRight};
  int o = uprightOr(orientation), at = 0;
  for (int i = 0; i < 4; ++i)
    if (order[i] == o) at = i;
  return order[((at + steps) % 4 + 4) % 4];
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  double rad = std::min({radius, r.width() / 2, r.height() / 2});
  if (rad <= 0) {
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

// Mean luminance (0–1) of the image's pixels inside `area` (points), sampled sparsely: the
// status bar and home indicator are drawn dark on light content and light on dark.
double luminance(const graphics::Image& image, const Rect& area) {
  double s = image.scale();
  int x0 = std::max(0, int(area.minX() * s)), y0 = std::max(0, int(area.minY() * s));
  int x1 = std::min(image.pixelWidth(), int(area.maxX() * s)),
      y1 = std::min(image.pixelHeight(), int(area.maxY() * s));
  const auto& px = image.pixels();
  double sum = 0;
  long n = 0;
  for (int y = y0; y < y1; y += 3)
    for (int x = x0; x < x1; x += 3) {
      std::uint32_t p = px[std::size_t(y) * std::size_t(image.pixelWidth()) + std::size_t(x)];
      sum += (0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF)) / 255.0;
      ++n;
    }
  return n ? sum / double(n) : 1;
}

void drawBattery(cairo_t* cr, double right, double midY, double ink) {
  cairo_set_source_rgba(cr, ink, ink, ink, 1);
  Rect body{right - 27, midY - 6, 24, 12};
  cairo_set_line_width(cr, 1);
  roundedRect(cr, body.insetBy(0.5, 0.5), 3.5);
  cairo_stroke(cr);
  roundedRect(cr, body.insetBy(2, 2), 2);
  cairo_fill(cr);
  cairo_rectangle(cr, right - 2.5, midY - 2, 1.5, 4);
  cairo_fill(cr);
}

void drawWifi(cairo_t* cr, double x, double midY, double ink) {
  cairo_set_source_rgba(cr, ink, ink, ink, 1);
  cairo_set_line_width(cr, 2);
  for (int i = 0; i < 3; ++i) {
    double r = 3 + 3.5 * i;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, midY + 5, r, -M_PI * 0.75, -M_PI * 0.25);
    cairo_stroke(cr);
  }
}

void drawText(cairo_t* cr, const char* text, double x, double midY, double ink, bool centred) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, kStatusBarFontSize);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_set_source_rgba(cr, ink, ink, ink, 1);
  cairo_move_to(cr, centred ? x - e.width / 2 - e.x_bearing : x, midY - e.height / 2 - e.y_bearing);
  cairo_show_text(cr, text);
}

}  // namespace

struct DeviceWindow::State : std::enable_shared_from_this<State> {
  DeviceWindowOptions options;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  TimerHandle timer;
  std::shared_ptr<graphics::Image> frame;
  FrameLayout layout;
  bool showsSafeArea = false;
  double lastComposeSeconds = 0;
  double nextFrameAt = 0;
  int screenshotCount = 0;

  // The finger: where it went down and on which view.
  bool touching = false;
  Point touchStart;
  Point touchLast;
  std::weak_ptr<ui::View> touchedView;
  // The web page last clicked, which takes typing while no text field of the toolkit is editing.
  std::weak_ptr<web::WebView> focusedPage;

  std::weak_ptr<State> weak() { return weak_from_this(); }

  // ---- geometry ----

  int orientation() const { return uprightOr(ui::Application::shared().statusBarOrientation()); }
  // The app's own state decides, so a scenario's background step shows the home screen too.
  bool inBackground() const { return ui::Application::shared().state() == ui::ApplicationState::Background; }

  Size available() const {
    if (options.available.width > 0 && options.available.height > 0) return options.available;
    GdkDisplay* display = gdk_display_get_default();
    GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
    if (monitors && g_list_model_get_n_items(monitors) > 0) {
      auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      g_object_unref(monitor);
      return {double(g.width - kDesktopRoomX), double(g.height - kDesktopRoomY)};
    }
    return {};
  }

  // The zoom fits the device upright and on its side alike, so turning it keeps its size.
  void updateLayout() {
    DeviceFrame f = DeviceFrame::forProfile(Environment::shared().profile());
    Size room = available();
    double zoom = std::min(zoomToFit(f, ui::OrientationPortrait, room),
                           zoomToFit(f, ui::OrientationLandscapeRight, room));
    FrameLayout next{f, orientation(), zoom, kDeskMargin};
    bool resized = next.windowSize().width != layout.windowSize().width ||
                   next.windowSize().height != layout.windowSize().height;
    layout = next;
    if (area && resized) {
      Size s = layout.windowSize();
      gtk_widget_set_size_request(area, int(s.width), int(s.height));
    }
  }

  double pixelScale() const {
    int factor = window ? gtk_widget_get_scale_factor(window) : 1;
    return layout.zoom * std::max(1, factor);
  }

  // ---- frames ----

  void compose() {
    updateLayout();
    double started = steadyNow();
    frame = ui::Renderer::renderScreen(pixelScale());
    lastComposeSeconds = steadyNow() - started;
    tuckAwayOtherWindows();
    if (area) gtk_widget_queue_draw(area);
  }

  void tick() {
    double now = steadyNow();
    if (now < nextFrameAt) return;
    compose();
    nextFrameAt = now + kFrameBudgetFactor * lastComposeSeconds;
  }

  // WebKit's toplevels (one per web view) would stand on the desktop beside the device; they
  // are moved far off it, where they stay mapped and WebKit keeps drawing into them.
  void tuckAwayOtherWindows() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (w == window || !gtk_widget_get_mapped(w)) continue;
      if (g_object_get_data(G_OBJECT(w), "simulator-tucked")) continue;
      if (!x11::moveWindow(w, kTuckedAway, kTuckedAway)) continue;
      g_object_set_data(G_OBJECT(w), "simulator-tucked", GINT_TO_POINTER(1));
    }
    g_list_free(toplevels);
  }

  // ---- painting ----

  // Everything in points (the context is zoomed), the screen at its place on the desk.
  void paint(cairo_t* cr) const {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.94);
    cairo_paint(cr);
    cairo_scale(cr, layout.zoom, layout.zoom);
    const DeviceFrame& f = layout.frame;
    FrameLayout::Matrix m = layout.deviceToDisplay();
    cairo_matrix_t turn;
    cairo_matrix_init(&turn, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);

    // The body, upright, turned with the device.
    cairo_save(cr);
    cairo_transform(cr, &turn);
    Size body = f.bodySize();
    roundedRect(cr, Rect({0, 0}, body), f.bodyCornerRadius);
    cairo_set_source_rgb(cr, 0.11, 0.11, 0.12);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.48);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    if (f.body == DeviceBody::HomeButtonPhone) {
      double cy = f.topBezel + f.screen.height + f.bottomBezel / 2;
      cairo_arc(cr, body.width / 2, cy, 27, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 0.25, 0.25, 0.27);
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
      // Earpiece and camera.
      roundedRect(cr, {body.width / 2 - 30, f.topBezel / 2 - 3, 60, 6}, 3);
      cairo_fill(cr);
      cairo_arc(cr, body.width / 2 - 56, f.topBezel / 2, 5, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    cairo_restore(cr);

    // The screen, as the toolkit composed it (already turned).
    Rect s = layout.screenInWindow();
    Rect screen{s.minX() / layout.zoom, s.minY() / layout.zoom, s.width() / layout.zoom,
                s.height() / layout.zoom};
    cairo_save(cr);
    roundedRect(cr, screen, f.screenCornerRadius);
    cairo_clip(cr);
    if (inBackground() || !frame) {
      drawHomeScreen(cr, screen);
    } else {
      auto surface = graphics::surfaceFor(*frame);
      if (surface) {
        cairo_set_source_surface(cr, surface.get(), screen.minX(), screen.minY());
        cairo_paint(cr);
      }
      if (showsSafeArea) drawSafeArea(cr, screen);
      drawStatusBar(cr, screen);
      drawHomeIndicator(cr, screen);
    }
    cairo_restore(cr);

    // The sensor housing sits over the screen, turned with the device.
    if (f.body == DeviceBody::NotchedPhone) {
      cairo_save(cr);
      cairo_transform(cr, &turn);
      Rect sb = f.screenInBody();
      Rect pill{sb.midX() - f.sensorHousing.width / 2, sb.minY() + f.sensorHousingTop, f.sensorHousing.width,
                f.sensorHousing.height};
      roundedRect(cr, pill, pill.height() / 2);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    cairo_restore(cr);
  }

  void drawHomeScreen(cairo_t* cr, const Rect& screen) const {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, screen.minY(), 0, screen.maxY());
    cairo_pattern_add_color_stop_rgb(g, 0, 0.20, 0.32, 0.55);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.45, 0.25, 0.45);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    drawText(cr, "Home screen", screen.midX(), screen.midY() - 12, 1, true);
    drawText(cr, "Ctrl+H opens the app", screen.midX(), screen.midY() + 12, 1, true);
  }

  void drawSafeArea(cairo_t* cr, const Rect& screen) const {
    EdgeInsets e = ui::Screen::main().safeAreaInsets();
    cairo_set_source_rgba(cr, 1, 0.15, 0.15, 0.28);
    cairo_rectangle(cr, screen.minX(), screen.minY(), screen.width(), e.top);
    cairo_rectangle(cr, screen.minX(), screen.maxY() - e.bottom, screen.width(), e.bottom);
    cairo_rectangle(cr, screen.minX(), screen.minY() + e.top, e.left, screen.height() - e.top - e.bottom);
    cairo_rectangle(cr, screen.maxX() - e.right, screen.minY() + e.top, e.right,
                    screen.height() - e.top - e.bottom);
    cairo_fill(cr);
  }

  // The phone hides the status bar where there is no top inset (a phone on its side).
  double statusBarHeight() const {
    double top = ui::Screen::main().safeAreaInsets().top;
    if (layout.frame.body == DeviceBody::Tablet) return std::max(top, kTabletStatusBarHeight);
    if (isLandscape(layout.orientation)) return 0;
    return top;
  }

  void drawStatusBar(cairo_t* cr, const Rect& screen) const {
    double h = statusBarHeight();
    if (h <= 0 || !frame) return;
    double ink = luminance(*frame, {0, 0, screen.width(), h}) > 0.5 ? 0 : 1;
    const DeviceFrame& f = layout.frame;
    double mid, leftX, rightX;
    if (f.body == DeviceBody::NotchedPhone) {
      // Beside the sensor housing, centred in the two "ears".
      mid = screen.minY() + f.sensorHousingTop + f.sensorHousing.height / 2;
      double ear = (screen.width() - f.sensorHousing.width) / 2;
      drawText(cr, kStatusBarTime, screen.minX() + ear / 2 + 6, mid, ink, true);
      rightX = screen.maxX() - ear / 2 + 22;
      drawBattery(cr, rightX, mid, ink);
      drawWifi(cr, rightX - 40, mid, ink);
      return;
    }
    mid = screen.minY() + h / 2;
    leftX = screen.minX() + 8;
    rightX = screen.maxX() - 8;
    if (f.body == DeviceBody::Tablet) {
      drawText(cr, kStatusBarTime, leftX + 12, mid, ink, false);
    } else {
      drawText(cr, kStatusBarTime, screen.midX(), mid, ink, true);
      drawWifi(cr, leftX + 12, mid, ink);
    }
    drawBattery(cr, rightX, mid, ink);
    if (f.body == DeviceBody::Tablet) drawWifi(cr, rightX - 40, mid, ink);
  }

  void drawHomeIndicator(cairo_t* cr, const Rect& screen) const {
    if (layout.frame.body == DeviceBody::HomeButtonPhone || !frame) return;
    double width =
        layout.frame.body == DeviceBody::Tablet ? 315 : (isLandscape(layout.orientation) ? 220 : 134);
    Rect bar{screen.midX() - width / 2, screen.maxY() - 13, width, 5};
    double ink =
        luminance(*frame, {bar.minX() - screen.minX(), bar.minY() - screen.minY() - 4, width, 12}) > 0.5 ? 0
                                                                                                         : 1;
    roundedRect(cr, bar, 2.5);
    cairo_set_source_rgba(cr, ink, ink, ink, 0.85);
    cairo_fill(cr);
  }

  // ---- input ----

  void layoutToolkit() {
    for (auto& w : ui::Application::shared().visibleWindowsByLevel()) w->layoutIfNeeded();
  }

  void touchBegan(Point windowPixel) {
    auto p = layout.screenPointAt(windowPixel);
    if (!p || inBackground()) return;
    layoutToolkit();
    touching = true;
    touchStart = touchLast = *p;
    touchedView = ui::Application::shared().hitTest(*p);
    ui::Application::shared().sendTouch(kTouchId, ui::TouchPhase::Began, *p);
  }

  void touchMoved(Point windowPixel) {
    if (!touching) return;
    touchLast = layout.clampedScreenPointAt(windowPixel);
    ui::Application::shared().sendTouch(kTouchId, ui::TouchPhase::Moved, touchLast);
  }

  void touchEnded(Point windowPixel, bool cancelled) {
    if (!touching) return;
    touching = false;
    touchLast = layout.clampedScreenPointAt(windowPixel);
    ui::Application::shared().sendTouch(
        kTouchId, cancelled ? ui::TouchPhase::Cancelled : ui::TouchPhase::Ended, touchLast);
    if (cancelled) return;
    // Web pages are drawn as pictures in the toolkit: a tap on one is handed to the page as a
    // click on the element under the finger.
    auto page = std::dynamic_pointer_cast<web::WebView>(touchedView.lock());
    if (!page) return;
    if (std::hypot(touchLast.x - touchStart.x, touchLast.y - touchStart.y) > kClickSlop) return;
    focusedPage = page;
    Point local = page->convertFromScreen(touchLast);
    page->evaluateJavaScript(
        "(function(x, y) { var e = document.elementFromPoint(x, y); if (!e) return null;"
        " var o = {bubbles: true, cancelable: true, clientX: x, clientY: y, view: window};"
        " e.dispatchEvent(new MouseEvent('mousedown', o)); if (e.focus) e.focus();"
        " e.dispatchEvent(new MouseEvent('mouseup', o)); e.click(); return e.tagName; })(" +
        std::to_string(local.x) + ", " + std::to_string(local.y) + ")");
  }

  std::shared_ptr<ui::TextField> editingField() const {
    auto& app = ui::Application::shared();
    std::vector<ui::WindowPtr> ws = app.windows();
    if (auto key = app.keyWindow()) ws.insert(ws.begin(), key);
    for (auto& w : ws)
      if (auto f = std::dynamic_pointer_cast<ui::TextField>(w->firstResponder())) return f;
    return nullptr;
  }

  // Typing: into the editing text field, else into the web page last clicked.
  void typeText(const std::string& text) {
    if (auto f = editingField()) {
      f->insertText(text);
    } else if (auto page = focusedPage.lock(); page && page->windowPointer()) {
      page->evaluateJavaScript("document.execCommand('insertText', false, " + Value(text).toJson() + ")");
    }
  }

  void typeKey(unsigned keyval) {
    auto f = editingField();
    auto page = focusedPage.lock();
    if (page && !page->windowPointer()) page.reset();
    switch (keyval) {
      case GDK_KEY_BackSpace:
        if (f)
          f->deleteBackward();
        else if (page)
          page->evaluateJavaScript("document.execCommand('delete')");
        break;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        if (f) f->pressReturn();
        break;
      case GDK_KEY_Escape:
        if (f) f->resignFirstResponder();
        break;
      default:
        break;
    }
  }

  bool command(unsigned keyval) {
    switch (gdk_keyval_to_lower(keyval)) {
      case GDK_KEY_Left:
        rotate(-1);
        return true;
      case GDK_KEY_Right:
        rotate(1);
        return true;
      case GDK_KEY_h:
        toggleBackground();
        return true;
      case GDK_KEY_s: {
        std::string path = takeScreenshot();
        consoleLogf("simulator: %s",
                    path.empty() ? "the screenshot could not be written" : ("screenshot " + path).c_str());
        return true;
      }
      case GDK_KEY_g:
        showsSafeArea = !showsSafeArea;
        compose();
        return true;
      case GDK_KEY_q:
        closeRequested();
        return true;
      default:
        return false;
    }
  }

  void rotate(int steps) {
    ui::Application::shared().setStatusBarOrientation(turned(orientation(), steps));
    compose();
  }

  void toggleBackground() {
    if (inBackground())
      ui::ApplicationMain::enterForeground();
    else
      ui::ApplicationMain::enterBackground();
    compose();
  }

  void closeRequested() {
    if (options.onClose) options.onClose();
  }

  std::string takeScreenshot() {
    std::string dir = options.screenshotDir.empty() ? "." : options.screenshotDir;
    files::makeDirectories(dir);
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
    std::string stem =
        files::joinPath(dir, std::string("sim-") + stamp + "-" + std::to_string(++screenshotCount));
    if (!ui::Renderer::writeScreenshot(stem + "-screen.png")) return {};
    if (auto picture = renderWindow()) picture->writePng(stem + "-window.png");
    return stem + "-screen.png";
  }

  std::shared_ptr<graphics::Image> renderWindow() const {
    Size s = layout.windowSize();
    auto surface = graphics::makeSurface(int(s.width), int(s.height));
    if (!surface) return nullptr;
    {
      graphics::ContextPtr cr(cairo_create(surface.get()));
      paint(cr.get());
    }
    return graphics::imageFromSurface(surface.get(), layout.zoom);
  }

  // ---- GTK's side: every handler posts its work to the main loop ----

  void post(std::function<void(State&)> work) {
    std::weak_ptr<State> w = weak();
    MainLoop::shared().post([w, work = std::move(work)] {
      if (auto s = w.lock(); s && s->window) work(*s);
    });
  }

  static void onDraw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    static_cast<State*>(data)->paint(cr);
  }

  // The pointer's place on the drawing area (events come in the surface's coordinates).
  Point areaPoint(GdkEvent* event) const {
    double x = 0, y = 0;
    gdk_event_get_position(event, &x, &y);
    GtkNative* native = gtk_widget_get_native(area);
    double sx = 0, sy = 0;
    if (native) gtk_native_get_surface_transform(native, &sx, &sy);
    double ax = x - sx, ay = y - sy;
    if (native) gtk_widget_translate_coordinates(GTK_WIDGET(native), area, x - sx, y - sy, &ax, &ay);
    return {ax, ay};
  }

  // The primary button is the finger: down, moved while down, up. Raw events rather than a
  // gesture, so a press is a touch at once (a held press is a long press) and every motion
  // reaches the toolkit.
  static gboolean onPointerEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    GdkEventType type = gdk_event_get_event_type(event);
    switch (type) {
      case GDK_BUTTON_PRESS:
        if (gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) return FALSE;
        gtk_widget_grab_focus(self->area);
        self->post([p = self->areaPoint(event)](State& s) { s.touchBegan(p); });
        return TRUE;
      case GDK_MOTION_NOTIFY:
        if (!(gdk_event_get_modifier_state(event) & GDK_BUTTON1_MASK)) return FALSE;
        self->post([p = self->areaPoint(event)](State& s) { s.touchMoved(p); });
        return TRUE;
      case GDK_BUTTON_RELEASE:
        if (gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) return FALSE;
        self->post([p = self->areaPoint(event)](State& s) { s.touchEnded(p, false); });
        return TRUE;
      case GDK_GRAB_BROKEN:
        self->post([](State& s) { s.touchEnded(s.touchLast, true); });
        return FALSE;
      default:
        return FALSE;
    }
  }

  static gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType mods,
                               gpointer data) {
    auto* self = static_cast<State*>(data);
    if (mods & GDK_CONTROL_MASK) {
      switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_Left:
        case GDK_KEY_Right:
        case GDK_KEY_h:
        case GDK_KEY_s:
        case GDK_KEY_g:
        case GDK_KEY_q:
          self->post([keyval](State& s) { s.command(keyval); });
          return TRUE;
        default:
          return FALSE;
      }
    }
    if (mods & GDK_ALT_MASK) return FALSE;
    gunichar c = gdk_keyval_to_unicode(keyval);
    if (c >= 0x20 && c != 0x7F) {
      char utf8[8] = {};
      g_unichar_to_utf8(c, utf8);
      std::string text = utf8;
      self->post([text](State& s) { s.typeText(text); });
      return TRUE;
    }
    self->post([keyval](State& s) { s.typeKey(keyval); });
    return TRUE;
  }

  static gboolean onCloseRequest(GtkWindow*, gpointer data) {
    static_cast<State*>(data)->post([](State& s) { s.closeRequested(); });
    return TRUE;  // the owner closes it (or the app ends)
  }

  bool build() {
    updateLayout();
    window = gtk_window_new();
    g_object_ref_sink(window);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    area = gtk_drawing_area_new();
    Size s = layout.windowSize();
    gtk_widget_set_size_request(area, int(s.width), int(s.height));
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), &State::onDraw, this, nullptr);
    gtk_widget_set_focusable(area, TRUE);
    gtk_window_set_child(GTK_WINDOW(window), area);

    GtkEventController* pointer = gtk_event_controller_legacy_new();
    g_signal_connect(pointer, "event", G_CALLBACK(&State::onPointerEvent), this);
    gtk_widget_add_controller(area, pointer);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&State::onKeyPressed), this);
    gtk_widget_add_controller(window, keys);
    g_signal_connect(window, "close-request", G_CALLBACK(&State::onCloseRequest), this);

    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(area);
    std::weak_ptr<State> w = weak();
    double interval = 1.0 / std::clamp(options.framesPerSecond, 1.0, 120.0);
    timer = MainLoop::shared().repeating(interval, [w] {
      if (auto s = w.lock()) s->tick();
    });
    compose();
    return true;
  }

  void destroy() {
    timer.cancel();
    if (!window) return;
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(window);
    window = nullptr;
    area = nullptr;
  }
};

bool DeviceWindow::prepareDisplay(std::string* error) {
  // X11 even on a Wayland desktop (through its X server): WebKit's own windows are moved off
  // the desktop with X11 calls, and the web views need an X display anyway.
  setenv("GDK_BACKEND", "x11", 0);
  return web::attachGtkToMainLoop(error);
}

std::unique_ptr<DeviceWindow> DeviceWindow::open(DeviceWindowOptions options, std::string* error) {
  if (!prepareDisplay(error)) return nullptr;
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->build();
  return std::unique_ptr<DeviceWindow>(new DeviceWindow(state));
}

DeviceWindow::DeviceWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}

DeviceWindow::~DeviceWindow() {
  state_->destroy();
}

FrameLayout DeviceWindow::layout() const {
  state_->updateLayout();
  return state_->layout;
}

void DeviceWindow::refresh() {
  state_->compose();
}

std::shared_ptr<graphics::Image> DeviceWindow::lastFrame() const {
  return state_->frame;
}

std::shared_ptr<graphics::Image> DeviceWindow::renderWindow() const {
  return state_->renderWindow();
}

void DeviceWindow::rotate(int steps) {
  state_->rotate(steps);
}

void DeviceWindow::toggleBackground() {
  state_->toggleBackground();
}

void DeviceWindow::setShowsSafeArea(bool shows) {
  state_->showsSafeArea = shows;
  state_->compose();
}

bool DeviceWindow::showsSafeArea() const {
  return state_->showsSafeArea;
}

std::string DeviceWindow::takeScreenshot() {
  return state_->takeScreenshot();
}

unsigned long DeviceWindow::nativeWindowId() const {
  return x11::windowId(state_->window);
}

bool DeviceWindow::isMapped() const {
  return state_->area && gtk_widget_get_mapped(state_->area);
}

}  // namespace platform::simulator
