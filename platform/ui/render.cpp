/*
 * Turns view trees into pictures with Cairo, and searches and drives the same trees from outside.
 * Both picture paths lay the views out, refresh their bitmap content and then recurse: drawTree
 * sets up transform, alpha and dissolve for one view, and drawContent paints it and calls drawTree
 * again for its subviews. renderScreen does this for the visible windows, bottom one first, while
 * renderView draws a single view at its own origin. The automation half searches windows from the
 * top down and sends touches as screen points, so the application's own hit testing decides who
 * receives them.
 */
#include "platform/ui/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/animation.h"
#include "platform/ui/cairo_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

namespace platform::ui {

namespace detail {

// Builds the path clockwise from the top edge and leaves filling, clipping or stroking to the
// caller. The radius is held to half the shorter side so that opposite arcs cannot overlap: a 100
// by 20 rectangle with radius 30 gets 10.
void roundedRectPath(cairo_t* cr, const Rect& r, double radius, unsigned corners) {
  double rad = std::min({radius, r.width() / 2, r.height() / 2});
  if (rad <= 0) {
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    return;
  }
  // A corner whose bit is not set gets radius 0: its arc is skipped and the straight edges meet at
  // the corner itself.
  auto rc = [&](unsigned bit) { return (corners & bit) ? rad : 0.0; };
  double tl = rc(CornerTopLeft), tr = rc(CornerTopRight), br = rc(CornerBottomRight),
         bl = rc(CornerBottomLeft);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, r.minX() + tl, r.minY());
  cairo_line_to(cr, r.maxX() - tr, r.minY());
  if (tr > 0) cairo_arc(cr, r.maxX() - tr, r.minY() + tr, tr, -M_PI / 2, 0);
  cairo_line_to(cr, r.maxX(), r.maxY() - br);
  if (br > 0) cairo_arc(cr, r.maxX() - br, r.maxY() - br, br, 0, M_PI / 2);
  cairo_line_to(cr, r.minX() + bl, r.maxY());
  if (bl > 0) cairo_arc(cr, r.minX() + bl, r.maxY() - bl, bl, M_PI / 2, M_PI);
  cairo_line_to(cr, r.minX(), r.minY() + tl);
  if (tl > 0) cairo_arc(cr, r.minX() + tl, r.minY() + tl, tl, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

// Where content of size `c` goes for a mode; the result may reach outside `r`. A 100 by 50 picture
// in a 200 by 200 square has factors 2 and 4: fit takes 2 and gives 200 by 100 starting 50 down,
// fill takes 4 and gives 400 by 200 starting 100 left of the square.
Rect contentRect(Size c, const Rect& r, ContentMode mode) {
  // Without a size there is no aspect ratio, and the divisions below would be by zero.
  if (c.width <= 0 || c.height <= 0) return r;
  switch (mode) {
    case ContentMode::ScaleToFill:
      return r;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      double sx = r.width() / c.width, sy = r.height() / c.height;
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = c.width * s, h = c.height * s;
      return {r.midX() - w / 2, r.midY() - h / 2, w, h};
    }
    // From here on the content keeps its own size and is only aligned, so a large picture sticks
    // out of `r`.
    case ContentMode::Center:
      return {r.midX() - c.width / 2, r.midY() - c.height / 2, c.width, c.height};
    case ContentMode::Top:
      return {r.midX() - c.width / 2, r.minY(), c.width, c.height};
    case ContentMode::Bottom:
      return {r.midX() - c.width / 2, r.maxY() - c.height, c.width, c.height};
    case ContentMode::Left:
      return {r.minX(), r.midY() - c.height / 2, c.width, c.height};
    case ContentMode::Right:
      return {r.maxX() - c.width, r.midY() - c.height / 2, c.width, c.height};
  }
  return r;
}

// Draws in the image's own coordinates: the context is moved and scaled so that the image's size
// covers the target rectangle. The first clip, set before that, cuts off what fill and the
// unscaled modes place outside `r`.
void drawImage(cairo_t* cr, const Image& image, const Rect& r, ContentMode mode, double alpha) {
  auto s = surfaceFor(image);
  if (!s || r.isEmpty()) return;
  Rect target = contentRect(image.size(), r, mode);
  cairo_save(cr);
  cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr);
  cairo_translate(cr, target.x(), target.y());
  cairo_scale(cr, target.width() / image.size().width, target.height() / image.size().height);
  cairo_set_source_surface(cr, s.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Padding repeats the edge pixels, so filtering at the border does not blend in transparency and
  // leave a faint rim.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // The second clip is needed because of the padding: a bare paint would smear the edge pixels
  // over the rest of `r`.
  cairo_rectangle(cr, 0, 0, image.size().width, image.size().height);
  cairo_clip(cr);
  if (alpha < 1)
    cairo_paint_with_alpha(cr, alpha);
  else
    cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace detail

namespace {

void cairoTransform(cairo_t* cr, const Transform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr, &m);
}

// Declared ahead because drawContent and drawTree call each other.
void drawTree(DrawContext& ctx, const View& v, bool applyOwnTransform);

// Paints from back to front: background, bitmap, own drawing, subviews, overlay, border. The size
// comes from the presentation but the origin from the view's bounds.
void drawContent(DrawContext& ctx, const View& v, const Presentation& p) {
  cairo_t* cr = ctx.cr;
  Rect b(v.bounds().origin, p.size);
  bool rounded = v.cornerRadius() > 0;
  // This clip is set outside the save and restore pairs below, so it also holds for the subviews,
  // overlay and border. The caller's restore or group pop undoes it.
  if (v.clipsToBounds()) {
    detail::roundedRectPath(cr, b, v.cornerRadius(), v.maskedCorners());
    cairo_clip(cr);
  }
  // The background is skipped for the window whose colour renderScreen has already put into the
  // whole buffer.
  if (!v.backgroundColor().isClear() && &v != ctx.backgroundDone) {
    detail::roundedRectPath(cr, b, rounded ? v.cornerRadius() : 0, v.maskedCorners());
    detail::setColor(cr, v.backgroundColor());
    cairo_fill(cr);
  }
  if (auto bitmap = v.bitmapContent()) detail::drawImage(cr, *bitmap, b, ContentMode::ScaleToFill);
  // Saved around the view's own drawing so that a clip, transform or source it sets does not carry
  // over to its subviews.
  cairo_save(cr);
  v.draw(ctx);
  cairo_restore(cr);
  for (auto& s : v.subviews()) drawTree(ctx, *s, true);
  cairo_save(cr);
  v.drawOverlay(ctx);
  cairo_restore(cr);
  if (v.borderWidth() > 0 && !v.borderColor().isClear()) {
    double bw = v.borderWidth();
    // A stroke is centred on its path, so the path moves in by half the width to keep the border
    // inside the bounds. Width 2 with radius 10 strokes a radius 9 path inset by 1, and the outer
    // edge again has radius 10.
    detail::roundedRectPath(cr, b.insetBy(bw / 2, bw / 2), std::max(0.0, v.cornerRadius() - bw / 2),
                            v.maskedCorners());
    cairo_set_line_width(cr, bw);
    detail::setColor(cr, v.borderColor());
    cairo_stroke(cr);
  }
}

// With `applyOwnTransform` false the view is a root: its position and transform are left out, and
// its bounds origin is moved to the context's origin. Its alpha still counts.
void drawTree(DrawContext& ctx, const View& v, bool applyOwnTransform) {
  Presentation p = v.presentation();
  if (v.isHidden() || p.alpha <= 0.001) return;
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  if (applyOwnTransform) {
    Transform t = v.transformToSuperview(true);
    cairoTransform(cr, t);
  } else {
    cairo_translate(cr, -v.bounds().origin.x, -v.bounds().origin.y);
  }
  auto dissolve = Animator::dissolveOf(v);
  // Drawn through a group and painted at the view's alpha, so a view and its subviews fade as
  // one picture (leaves too: their own drawing would otherwise be opaque).
  bool group = p.alpha < 0.999;
  if (group) cairo_push_group(cr);
  // A cross-fade paints the old picture first and the new content, gathered in a group, over it.
  // At progress 0.25 the old one is painted at 0.75 and the new one at 0.25. Both lie inside the
  // outer group, so the view's alpha applies to the mix.
  if (dissolve.from && dissolve.progress < 1) {
    Rect b(v.bounds().origin, p.size);
    detail::drawImage(cr, *dissolve.from, b, ContentMode::ScaleToFill, 1 - dissolve.progress);
    cairo_push_group(cr);
    drawContent(ctx, v, p);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, dissolve.progress);
  } else {
    drawContent(ctx, v, p);
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, p.alpha);
  }
  cairo_restore(cr);
}

void drawRoot(DrawContext& ctx, const View& v, bool applyOwnTransform) {
  drawTree(ctx, v, applyOwnTransform);
}

// Views whose content is drawn outside the toolkit bring their pictures up to date before a
// picture is composed. Hidden subtrees are skipped: they are not drawn.
void updateBitmaps(View& v) {
  if (v.isHidden()) return;
  v.updateBitmapContent();
  // A copy: an update may change the hierarchy (a view that closes itself, say).
  auto subviews = v.subviews();
  for (auto& s : subviews) updateBitmaps(*s);
}

}  // namespace

// Layout and bitmap updates run for the visible windows before anything is drawn. Answers null
// when Cairo cannot make a surface for the buffer.
std::shared_ptr<Image> Renderer::renderScreen(double scale) {
  if (scale <= 0) scale = Screen::main().scale();
  Rect screen = Screen::main().bounds();
  int w = std::max(1, int(std::lround(screen.width() * scale))),
      h = std::max(1, int(std::lround(screen.height() * scale)));
  // Drawn straight into the image's own buffer: a full screen at 3× is 12 MB, and an extra
  // surface plus a copy costed more than the drawing itself.
  // The buffer starts as the screen's black, or as the bottom window's own opaque background
  // when that window covers the screen: one pass over the memory instead of three.
  for (auto& win : Application::shared().visibleWindowsByLevel()) {
    win->layoutIfNeeded();
    updateBitmaps(*win);
  }
  // Asked for again because the bitmap updates above may have changed which windows are visible.
  auto windows = Application::shared().visibleWindowsByLevel();
  // Opaque black, with alpha in the top byte as in Cairo's ARGB32.
  std::uint32_t initial = 0xFF000000u;
  const View* backgroundDone = nullptr;
  if (!windows.empty()) {
    const auto& bottom = windows.front();
    Color bg = bottom->backgroundColor();
    Presentation p = bottom->presentation();
    // Each condition guards the shortcut: a see-through, faded, transformed, rounded or too small
    // window would let black show, and a dissolving one must not have its new background at full
    // strength from the start.
    if (bg.a >= 1 && p.alpha >= 1 && p.transform.isIdentity() && bottom->cornerRadius() <= 0 &&
        bottom->frame().contains(screen.origin) && bottom->frame().maxX() >= screen.maxX() &&
        bottom->frame().maxY() >= screen.maxY() && !Animator::dissolveOf(*bottom).from) {
      // Channels are clamped and rounded to bytes: red 1, green 0.5, blue 0 become 255, 128 and 0,
      // giving 0xFFFF8000.
      auto c8 = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      initial = 0xFF000000u | (c8(bg.r) << 16) | (c8(bg.g) << 8) | c8(bg.b);
      backgroundDone = bottom.get();
    }
  }
  std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h), initial);
  detail::SurfacePtr surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // The buffer was filled without Cairo, which has to be told before it draws on it.
  cairo_surface_mark_dirty(surface.get());
  detail::ContextPtr cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  DrawContext ctx{cr.get(), scale, backgroundDone};
  for (auto& win : windows) {
    // Laid out once more, since the bitmap updates ran after the first layout.
    win->layoutIfNeeded();
    cairo_save(cr.get());
    // Windows sit at their frame on the screen.
    Transform t = win->transformToSuperview(true);
    cairoTransform(cr.get(), t);
    // Cancels the shift drawTree makes for a root. The window's transform already accounts for the
    // bounds origin, which would otherwise be subtracted twice.
    cairo_translate(cr.get(), win->bounds().origin.x, win->bounds().origin.y);
    drawRoot(ctx, *win, false);
    cairo_restore(cr.get());
  }
  // Context and surface must be finished before the pixels move into the image, because the
  // surface points into that buffer without owning it.
  cr.reset();
  cairo_surface_flush(surface.get());
  surface.reset();
  return Image::fromPixels(w, h, std::move(pixels), scale);
}

bool Renderer::writeScreenshot(const std::string& path) {
  auto img = renderScreen();
  return img && img->writePng(path);
}

// `crop` is in points from the view's visible top-left corner, not in scrolled content
// coordinates. A crop at (50, 20) of 100 by 40 at scale 2 gives 200 by 80 pixels. Answers null
// when the crop misses the view or a side exceeds 16384 pixels.
std::shared_ptr<Image> Renderer::renderView(View& view, double scale, Rect crop, bool opaque) {
  if (scale <= 0) scale = Screen::main().scale();
  view.layoutIfNeeded();
  updateBitmaps(view);
  // An empty crop stands for the whole view; any other is cut to the view's size.
  Rect area = crop.isEmpty() ? Rect({0, 0}, view.bounds().size) : crop;
  area = area.intersection(Rect({0, 0}, view.bounds().size));
  if (area.isEmpty()) return nullptr;
  int w = std::max(1, int(std::lround(area.width() * scale))),
      h = std::max(1, int(std::lround(area.height() * scale)));
  if (w > 16384 || h > 16384) return nullptr;
  auto surface = detail::makeSurface(w, h);
  if (!surface) return nullptr;
  detail::ContextPtr cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  if (opaque) {
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
  }
  cairo_translate(cr.get(), -area.x(), -area.y());
  DrawContext ctx{cr.get(), scale};
  drawRoot(ctx, view, false);
  cr.reset();
  return detail::imageFromSurface(surface.get(), scale);
}

std::shared_ptr<Image> imageInCanvas(const Image& image, Size size, ContentMode mode, double scale) {
  if (scale <= 0) scale = Screen::main().scale();
  // Written as a negated test so that NaN, which fails every comparison, is refused too.
  if (!(size.width > 0 && size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
    return nullptr;
  // Rounds up so a fractional canvas loses no edge: 30.2 pixels become 31. The small subtraction
  // keeps a rounding error such as 30.000000000001 at 30.
  double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  // Compared as doubles, before the conversion to int could overflow.
  if (pw > 16384 || ph > 16384) return nullptr;
  auto surface = detail::makeSurface(int(pw), int(ph));
  if (!surface) return nullptr;
  detail::ContextPtr cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  detail::drawImage(cr.get(), image, Rect({0, 0}, size), mode);
  cr.reset();
  auto out = detail::imageFromSurface(surface.get(), scale);
  return out && image.isTemplate() ? out->withTemplate(true) : out;
}

std::shared_ptr<Image> View::snapshot(double scale, Rect crop, bool opaque) {
  return Renderer::renderView(*this, scale, crop, opaque);
}

// ---- automation ----

std::string Automation::textOf(const View& v) {
  if (auto* l = dynamic_cast<const Label*>(&v)) return l->text();
  if (auto* b = dynamic_cast<const Button*>(&v)) return b->titleLabel()->text();
  if (auto* f = dynamic_cast<const TextField*>(&v)) return f->displayedText();
  if (auto* t = dynamic_cast<const TextView*>(&v)) return t->visibleText();
  return {};
}

namespace {

// Describes a view and its subviews, hidden ones included. Empty text, placeholder and identifier,
// a tag of 0 and an unselected state are left out, so a missing key means that default.
Value dumpView(const View& v) {
  Dict d;
  d.set("class", v.className());
  d.set("frame", rectToValue(v.convertRectToScreen(v.bounds())));
  std::string text = Automation::textOf(v);
  if (!text.empty()) d.set("text", text);
  if (auto* f = dynamic_cast<const TextField*>(&v); f && !f->placeholder().empty())
    d.set("placeholder", f->placeholder());
  if (!v.accessibilityIdentifier().empty()) d.set("identifier", v.accessibilityIdentifier());
  d.set("hidden", v.isHidden());
  d.set("alpha", v.alpha());
  if (auto* c = dynamic_cast<const Control*>(&v)) {
    d.set("enabled", c->isEnabled());
    if (c->isSelected()) d.set("selected", true);
  }
  if (v.tag() != 0) d.set("tag", v.tag());
  // Buttons' own label and image are described by the button itself.
  if (!dynamic_cast<const Button*>(&v)) {
    List subs;
    for (auto& s : v.subviews()) subs.push_back(dumpView(*s));
    if (!subs.empty()) d.set("subviews", Value(std::move(subs)));
  }
  return Value(std::move(d));
}

// Walks up through the superviews and tests each alpha on its own, without multiplying them: two
// nested views at 0.05 both pass. Position is not looked at.
bool visibleOnScreen(const View& v) {
  for (const View* p = &v; p; p = p->superviewPointer())
    if (p->isHidden() || p->alpha() < 0.01) return false;
  return true;
}

// Depth first from the top window; the first match wins. A hidden or nearly transparent view rules
// out its whole subtree.
ViewPtr findTopDown(const std::function<bool(const View&)>& match) {
  auto ws = Application::shared().visibleWindowsByLevel();
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
    (*it)->layoutIfNeeded();
    ViewPtr found;
    // Later subviews are on top: search them first.
    std::function<bool(const ViewPtr&)> walk = [&](const ViewPtr& v) {
      if (v->isHidden() || v->alpha() < 0.01) return false;
      const auto& subs = v->subviews();
      for (auto s = subs.rbegin(); s != subs.rend(); ++s)
        if (walk(*s)) return true;
      // Tested after its subviews, which are drawn over it, so the innermost match is preferred to
      // its container.
      if (match(*v)) {
        found = v;
        return true;
      }
      return false;
    };
    if (walk(*it)) return found;
  }
  return nullptr;
}

}  // namespace

Value Automation::dumpTree() {
  Rect s = Screen::main().bounds();
  Dict root;
  root.set("screen",
           Value(Dict{{"width", s.width()}, {"height", s.height()}, {"scale", Screen::main().scale()}}));
  List windows;
  for (auto& w : Application::shared().visibleWindowsByLevel()) {
    w->layoutIfNeeded();
    Dict d = *dumpView(*w).dict();
    d.set("level", w->windowLevel());
    d.set("key", w->isKeyWindow());
    windows.push_back(Value(std::move(d)));
  }
  root.set("windows", Value(std::move(windows)));
  List records;
  for (auto& r : Application::shared().records())
    records.push_back(Value(Dict{{"kind", r.kind}, {"detail", r.detail}, {"time", r.time}}));
  root.set("system", Value(std::move(records)));
  return Value(std::move(root));
}

// The layout pass makes the hit test use current frames. True means a view lay under the point,
// not that an action ran.
bool Automation::tap(Point p) {
  auto& app = Application::shared();
  for (auto& w : app.visibleWindowsByLevel()) w->layoutIfNeeded();
  if (!app.hitTest(p)) return false;
  app.sendTouch(1, TouchPhase::Began, p);
  app.sendTouch(1, TouchPhase::Ended, p);
  return true;
}

// Taps the centre of the view as a screen point, so the touch goes to whatever is hit there.
bool Automation::tapIdentifier(const std::string& id) {
  auto v = findByIdentifier(id);
  return v && tap(v->convertToScreen(v->bounds().center()));
}

bool Automation::tapText(const std::string& text) {
  auto v = findByText(text);
  return v && tap(v->convertToScreen(v->bounds().center()));
}

// Interpolates each segment: from y 100 to y 0 in 5 steps the moves land on 80, 60, 40, 20 and 0.
// One point alone gives a touch down and up, with no move.
void Automation::drag(const std::vector<Point>& path, int steps) {
  if (path.empty()) return;
  auto& app = Application::shared();
  for (auto& w : app.visibleWindowsByLevel()) w->layoutIfNeeded();
  steps = std::max(1, steps);
  app.sendTouch(1, TouchPhase::Began, path.front());
  for (std::size_t i = 1; i < path.size(); ++i)
    for (int k = 1; k <= steps; ++k) {
      double f = double(k) / steps;
      app.sendTouch(
          1, TouchPhase::Moved,
          {path[i - 1].x + (path[i].x - path[i - 1].x) * f, path[i - 1].y + (path[i].y - path[i - 1].y) * f});
    }
  app.sendTouch(1, TouchPhase::Ended, path.back());
}

namespace {
// The key window's first responder is preferred. The key window then turns up a second time in the
// list, which only repeats a failed check.
std::shared_ptr<TextField> currentField() {
  auto key = Application::shared().keyWindow();
  std::vector<WindowPtr> ws = Application::shared().windows();
  if (key) ws.insert(ws.begin(), key);
  for (auto& w : ws)
    if (auto f = std::dynamic_pointer_cast<TextField>(w->firstResponder())) return f;
  return nullptr;
}
}  // namespace

bool Automation::type(const std::string& text) {
  auto f = currentField();
  if (!f) return false;
  f->insertText(text);
  return true;
}

bool Automation::pressReturn() {
  auto f = currentField();
  if (!f) return false;
  f->pressReturn();
  return true;
}

ViewPtr Automation::findByIdentifier(const std::string& id) {
  // An empty identifier would match views that have none.
  if (id.empty()) return nullptr;
  return findTopDown([&](const View& v) { return v.accessibilityIdentifier() == id && visibleOnScreen(v); });
}

ViewPtr Automation::findTopMost(const std::function<bool(const View&)>& match) {
  return findTopDown(match);
}

ViewPtr Automation::findByText(const std::string& text) {
  if (text.empty()) return nullptr;
  // The text must match as a whole. A button's title label is passed over because subviews are
  // tested first and the label would be found before its button.
  return findTopDown([&](const View& v) {
    if (dynamic_cast<const Label*>(&v) && v.superviewPointer() &&
        dynamic_cast<const Button*>(v.superviewPointer()))
      return false;  // the button answers for its title
    return textOf(v) == text;
  });
}

}  // namespace platform::ui
