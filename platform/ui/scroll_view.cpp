/*
 * A scroll view moves its content by shifting the origin of its own bounds, and the table view
 * builds on that by keeping cells just for the rows that intersect those bounds. Heights from the
 * delegate and data source become running tops in `sections_`; the layout pass then measures
 * self-sized rows, returns cells that left the bounds to `pool_` and places the rest from
 * `visible_`. Geometry must therefore be current before cells are placed: a changed row height
 * needs `recomputeTops`, changed data needs `reloadData`. Touches and sideways drags work on the
 * same index paths through `touchedRow_`, `selected_` and `swiped_`.
 */
#include "platform/ui/scroll_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/animation.h"
#include "platform/ui/cairo_support.h"
#include "platform/ui/symbols.h"

namespace platform::ui {

// ---- scroll view ----

ScrollView::ScrollView() {
  setClipsToBounds(true);
  pan_ = std::make_shared<PanGestureRecognizer>(
      [this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
  // The larger component of the drag picks the axis, and a tie counts as vertical. A sideways drag
  // starts just when the content has room to move sideways, so it does not capture drags meant for
  // something else.
  pan_->shouldBegin = [this](GestureRecognizer& g) {
    if (!isScrollEnabled) return false;
    auto& p = static_cast<PanGestureRecognizer&>(g);
    Point t = p.translationIn(this);
    bool canX = maximumOffset().x > minimumOffset().x, canY = maximumOffset().y > minimumOffset().y;
    return std::abs(t.y) >= std::abs(t.x) ? (canY || (!canX && bounces))
                                          : (canX || (!canY && bounces && false));
  };
  addGestureRecognizer(pan_);
}

// The smallest offset is negative when there is an inset: a top inset of 20 lets the content rest
// 20 points below the top edge.
Point ScrollView::minimumOffset() const {
  return {-contentInset.left, -contentInset.top};
}

// Content shorter than the view would give an end before the start, so the minimum offset is the
// floor. With no insets, content 1000 high in a view of 600 scrolls to 400, while content 300 high
// gives 0 and cannot scroll. Keeping max >= min is also what makes the `std::clamp` calls in
// `handlePan` valid.
Point ScrollView::maximumOffset() const {
  return {std::max(-contentInset.left, contentSize_.width + contentInset.right - bounds().width()),
          std::max(-contentInset.top, contentSize_.height + contentInset.bottom - bounds().height())};
}

// The offset is taken as given, without clamping; callers that need the limits clamp first, as
// `handlePan` does. `didScroll` runs once per call, and for an animated change that is right after
// the animation is set up, not at its end.
void ScrollView::setContentOffset(Point p, bool animated) {
  Rect b = bounds();
  b.origin = p;
  if (animated) {
    AnimationOptions o;
    o.duration = 0.3;
    o.curve = AnimationCurve::EaseOut;
    o.allowUserInteraction = true;
    Animator::animate(o, [&] { setBounds(b); });
  } else {
    setBounds(b);
  }
  scrolled();
  if (didScroll) didScroll(*this);
}

// The offset is computed from the offset at the start of the drag plus the whole translation, not
// step by step, so rounding and clamping do not add up over a long drag.
void ScrollView::handlePan(PanGestureRecognizer& g) {
  Point mn = minimumOffset(), mx = maximumOffset();
  switch (g.state()) {
    case GestureState::Began:
      dragging_ = true;
      // This must be stored before falling through, since the Changed branch and the paging below
      // both count from it.
      startOffset_ = contentOffset();
      [[fallthrough]];
    case GestureState::Changed: {
      Point t = g.translationIn(this);
      Point startShift = {0, 0};
      (void)startShift;
      // translationIn(this) moves with the content; use the superview's axes instead.
      Point tt = g.translationIn(superviewPointer());
      // The content follows the finger: a finger moving 30 points up (tt.y = -30) from offset 100
      // gives offset 130.
      Point off{startOffset_.x - tt.x, startOffset_.y - tt.y};
      (void)t;
      off.x = std::clamp(off.x, mn.x, mx.x);
      off.y = std::clamp(off.y, mn.y, mx.y);
      setContentOffset(off);
      break;
    }
    // Every state other than Began and Changed lands here, so a cancelled drag also snaps to a
    // page and reports its end.
    default: {
      dragging_ = false;
      if (isPagingEnabled && bounds().width() > 0 && bounds().height() > 0) {
        Point off = contentOffset();
        Point tt = g.translationIn(superviewPointer());
        double pw = bounds().width(), ph = bounds().height();
        // Pages count from where the drag began, so one drag turns at most one page per axis. With
        // pages 320 wide and a start at 320 (page 1), a drag of -100 passes the quarter of 80 and
        // goes to page 2, offset 640; a drag of -60 returns to 320.
        double px = std::round(startOffset_.x / pw), py = std::round(startOffset_.y / ph);
        // A flick of a quarter page turns the page.
        if (-tt.x > pw / 4)
          px += 1;
        else if (tt.x > pw / 4)
          px -= 1;
        if (-tt.y > ph / 4)
          py += 1;
        else if (tt.y > ph / 4)
          py -= 1;
        off = {std::clamp(px * pw, mn.x, mx.x), std::clamp(py * ph, mn.y, mx.y)};
        // An axis without room to scroll keeps its offset instead of being snapped.
        if (maximumOffset().x <= minimumOffset().x) off.x = contentOffset().x;
        if (maximumOffset().y <= minimumOffset().y) off.y = contentOffset().y;
        setContentOffset(off, true);
      }
      if (didEndDragging) didEndDragging(*this);
      break;
    }
  }
}

// ---- cells ----

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : style_(style), reuseId_(std::move(reuseIdentifier)) {
  // The labels and the image live in `content_` rather than in the cell itself, so narrowing that
  // one view keeps them clear of the accessory.
  setBackgroundColor(Color::white());
  content_ = std::make_shared<View>();
  content_->setUserInteractionEnabled(true);
  addSubview(content_);
  image_ = std::make_shared<ImageView>();
  image_->contentMode = ContentMode::ScaleAspectFit;
  content_->addSubview(image_);
  text_ = std::make_shared<Label>();
  content_->addSubview(text_);
  detail_ = std::make_shared<Label>();
  detail_->setTextColor(Color::secondaryLabel());
  detail_->setFont(Font::system(style == Style::Subtitle ? 12 : 17));
  if (style == Style::Value1) detail_->setTextAlignment(TextAlignment::Right);
  content_->addSubview(detail_);
}

// Only the selection marks are cleared. Text, image and accessory keep the values of the previous
// row, so whoever dequeues a cell must set each of them again.
void TableViewCell::prepareForReuse() {
  setSelected(false);
  setHighlighted(false);
}

// Serves both layout and measuring. A negative height means measuring: the content height is then
// 0, and `contentHeight` (without the insets) is the result to use, since the frames are centred
// on a row height not yet known.
TableViewCell::Frames TableViewCell::computeFrames(double width, double height) const {
  Frames f;
  const bool measuring = height < 0;
  const EdgeInsets& in = contentInsets;
  // The 34 points hold the widest accessory of `drawOverlay`, a 16 point checkmark with a 16 point
  // margin.
  double accessoryW = accessoryType == Accessory::None ? 0 : 34;
  f.content = {0, 0, std::max(0.0, width - accessoryW), measuring ? 0 : height};
  const double H = f.content.height();
  bool hasImage = image_->image() != nullptr;
  double x = in.left, side = 0;
  if (hasImage) {
    // The image shrinks in low rows to keep 6 points free above and below: a row 40 high gives 28,
    // one of 44 or more gives 32.
    side = measuring ? 32 : std::max(0.0, std::min(H - 12, 32.0));
    x = in.left + side + 12;
  }
  // Insets and image can exceed a narrow cell, so the width stops at 0 instead of going negative.
  double w = std::max(0.0, f.content.width() - x - in.right);
  // Single-line labels take one line whatever their text; others wrap at their width.
  auto needs = [](const LabelPtr& l, double lw) {
    return l->numberOfLines() == 1
               ? std::ceil(lineHeight(l->font()))
               : l->sizeThatFits({std::max(1.0, lw), std::numeric_limits<double>::infinity()}).height;
  };
  bool multiLine = text_->numberOfLines() != 1 || detail_->numberOfLines() != 1;
  bool hasDetail = !detail_->text().empty();
  // Multi-line labels sit inside the insets; a single line is centred in the whole height, so
  // it is never clipped in a short fixed-height row.
  double top = multiLine ? in.top : 0, inner = std::max(0.0, multiLine ? H - in.top - in.bottom : H);
  if (style_ == Style::Subtitle && hasDetail) {
    // Title and detail form one block with a 2 point gap, centred as a whole. Heights 21 and 15
    // make 38, so in a row of 60 the title starts at 11 and the detail at 34.
    double th = needs(text_, w), dh = needs(detail_, w);
    f.contentHeight = th + 2 + dh;
    double y = H / 2 - f.contentHeight / 2;
    f.text = {x, y, w, th};
    f.detail = {x, y + th + 2, w, dh};
  } else if (style_ == Style::Value1 && hasDetail) {
    // With a fraction set, the title gets exactly that share: for w = 300 and 0.4 the detail takes
    // 300 × 0.6 - 8 = 172 and the title 300 - 172 - 8 = 120. Otherwise the detail takes its
    // natural width up to 55 percent, and the title the rest less the gap of 8.
    double dw = textLabelWidthFraction > 0
                    ? std::max(0.0, w * (1 - std::min(textLabelWidthFraction, 1.0)) - 8)
                    : std::min(w * 0.55, detail_->intrinsicContentSize().width);
    double tw = std::max(0.0, w - dw - 8);
    f.contentHeight = std::max(needs(text_, tw), needs(detail_, dw));
    f.text = {x, top, tw, inner};
    f.detail = {x + w - dw, top, dw, inner};
  } else {
    f.contentHeight = needs(text_, w);
    f.text = {x, top, w, inner};
  }
  if (hasImage) {
    f.contentHeight = std::max(f.contentHeight, side);
    f.image = {in.left, H / 2 - side / 2, side, side};
  }
  return f;
}

// An infinite or non-positive width falls back to the current width, because wrapped labels have
// no height without one. The height is rounded up so the last line is not cut, and never falls
// below `minimumHeight`.
Size TableViewCell::sizeThatFits(Size available) const {
  double width = std::isfinite(available.width) && available.width > 0 ? available.width : bounds().width();
  Frames f = computeFrames(width, -1);
  double h = std::ceil(f.contentHeight + contentInsets.top + contentInsets.bottom);
  return {width, std::max(minimumHeight, h)};
}

void TableViewCell::layoutSubviews() {
  Frames f = computeFrames(bounds().width(), bounds().height());
  content_->setFrame(f.content);
  image_->setHidden(!image_->image());
  if (image_->image()) image_->setFrame(f.image);
  detail_->setHidden(detail_->text().empty());
  text_->setFrame(f.text);
  if (!detail_->text().empty()) detail_->setFrame(f.detail);
}

// Selection is painted as a grey fill over the cell's bounds; with `selectionHighlights` off the
// state is still kept, just not shown.
void TableViewCell::draw(DrawContext& ctx) const {
  if ((selected_ || highlighted_) && selectionHighlights) {
    cairo_rectangle(ctx.cr, 0, 0, bounds().width(), bounds().height());
    detail::setColor(ctx.cr, Color::rgb(209, 209, 214));
    cairo_fill(ctx.cr);
  }
}

void TableViewCell::drawOverlay(DrawContext& ctx) const {
  cairo_t* cr = ctx.cr;
  if (accessoryType != Accessory::None) {
    bool check = accessoryType == Accessory::Checkmark;
    auto icon = systemSymbol(check ? "checkmark" : "chevron.right", check ? 16 : 13,
                             check ? FontWeight::Semibold : FontWeight::Semibold, ctx.scale);
    if (icon) {
      Color c = check ? tintColor() : Color::rgb(60, 60, 67, 0.3);
      double side = check ? 16 : 13;
      detail::drawImage(cr, *icon->tinted(c),
                        {bounds().width() - 16 - side, bounds().midY() - side / 2, side, side},
                        ContentMode::ScaleAspectFit);
    }
  }
  // The line is 1 / scale points thick, one device pixel: a third of a point at scale 3. It sits
  // on the last pixel row inside the cell.
  if (showsSeparator) {
    detail::setColor(cr, Color::separator());
    cairo_rectangle(cr, separatorLeftInset, bounds().height() - 1.0 / ctx.scale,
                    std::max(0.0, bounds().width() - separatorLeftInset - separatorRightInset),
                    1.0 / ctx.scale);
    cairo_fill(cr);
  }
}

// ---- table view ----

TableView::TableView(Style style) : style_(style) {
  setBackgroundColor(style == Style::Grouped ? Color::groupedBackground() : Color::white());
  swipe_ = std::make_shared<PanGestureRecognizer>(
      [this](GestureRecognizer& g) { handleSwipe(static_cast<PanGestureRecognizer&>(g)); });
  // A mostly vertical drag, ties included, is left to scrolling. While a row is open any sideways
  // drag is accepted, so a drag to the right can close it; otherwise the drag must go left and
  // start on a row the data source lets be edited.
  swipe_->shouldBegin = [this](GestureRecognizer& g) {
    auto& p = static_cast<PanGestureRecognizer&>(g);
    Point t = p.translationIn(superviewPointer());
    if (std::abs(t.x) <= std::abs(t.y)) return false;
    if (swiped_) return true;
    auto ip = indexPathForRowAt(p.locationIn(this));
    auto ds = dataSource.lock();
    return t.x < 0 && ip && ds && ds->canEditRow(*this, *ip);
  };
  // The swipe is checked before scrolling so a sideways drag opens the row's actions.
  auto scroll = panGestureRecognizer();
  removeGestureRecognizer(scroll);
  addGestureRecognizer(swipe_);
  addGestureRecognizer(scroll);
}

// The header's height is read from its frame, so the frame must be set before this call; layout
// later changes the width alone. Null removes the header.
void TableView::setTableHeaderView(ViewPtr v) {
  if (header_) header_->removeFromSuperview();
  header_ = std::move(v);
  if (header_) addSubview(header_);
  computeGeometry();
  setNeedsLayout();
}

void TableView::registerCell(const std::string& id, std::function<TableViewCellPtr()> factory) {
  factories_[id] = std::move(factory);
}

// A pooled cell is found by the reuse identifier it was built with, so a factory must give its
// cells the identifier it is registered under. The result is null when the pool is empty and no
// factory is registered.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& id) {
  auto& pool = pool_[id];
  if (!pool.empty()) {
    auto c = pool.back();
    pool.pop_back();
    c->prepareForReuse();
    return c;
  }
  auto f = factories_.find(id);
  return f != factories_.end() && f->second ? f->second() : nullptr;
}

// Asks the data source and delegate for every section and row, visible or not, so `heightForRow`
// should be cheap. Without a data source the table is empty.
void TableView::computeGeometry() {
  sections_.clear();
  auto ds = dataSource.lock();
  auto dl = delegate.lock();
  int ns = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
  for (int s = 0; s < ns; ++s) {
    Section sec;
    sec.title = ds->titleForHeader(*this, s);
    // A non-negative `sectionHeaderHeight` applies to all sections; a negative one leaves the
    // height to the style and to whether there is a title.
    sec.headerHeight = sectionHeaderHeight >= 0   ? sectionHeaderHeight
                       : style_ == Style::Grouped ? (sec.title.empty() ? 24 : 44)
                                                  : (sec.title.empty() ? 0 : 28);
    int nr = std::max(0, ds->numberOfRows(*this, s));
    for (int r = 0; r < nr; ++r) {
      double h = dl ? dl->heightForRow(*this, {s, r}) : -1;
      // A missing delegate and an answer of -1 both mean the table's own `rowHeight`, which may
      // itself be automatic.
      if (h == -1) h = rowHeight;
      bool automatic = h == kAutomaticHeight;
      if (automatic) {
        // Heights measured earlier are reused, so setting a new header view does not throw rows
        // back to their estimates.
        auto m = measured_.find({s, r});
        h = m != measured_.end() ? m->second : estimatedRowHeight;
      }
      // One infinite, NaN or negative height would spoil the top of every row after it, so it
      // counts as 0.
      if (!std::isfinite(h) || h < 0) h = 0;
      sec.rowHeights.push_back(h);
      sec.automatic.push_back(automatic);
    }
    sections_.push_back(std::move(sec));
  }
  recomputeTops();
}

// Stacks everything from the heights already stored, without asking the data source again. A table
// header of 50, a section header of 28 and two rows of 44 give row tops 78 and 122, and the next
// section starts at 166.
void TableView::recomputeTops() {
  double y = header_ ? header_->frame().height() : 0;
  for (auto& sec : sections_) {
    sec.top = y;
    y += sec.headerHeight;
    sec.rowTops.resize(sec.rowHeights.size());
    for (std::size_t r = 0; r < sec.rowHeights.size(); ++r) {
      sec.rowTops[r] = y;
      y += sec.rowHeights[r];
    }
  }
  if (style_ == Style::Grouped && !sections_.empty()) y += 24;
  setContentSize({bounds().width(), y});
}

// Returns the cell already on screen or asks for one, so measuring and placing in the same layout
// pass share a cell. It is null only without a data source; a null answer from the data source
// becomes a blank cell.
TableViewCellPtr TableView::visibleCell(const IndexPath& ip) {
  if (auto cell = cellForRow(ip)) return cell;
  auto ds = dataSource.lock();
  if (!ds) return nullptr;
  auto cell = ds->cellForRow(*this, ip);
  if (!cell) cell = std::make_shared<TableViewCell>();
  // Selection is kept by index path, so a row scrolled away and back gets its mark again here.
  cell->setSelected(selected_ && *selected_ == ip);
  // Inserted at the back, so section headers and the delete button stay above the cells.
  insertSubview(cell, 0);
  visible_[ip] = cell;
  if (auto dl = delegate.lock()) dl->willDisplayCell(*this, cell, ip);
  return cell;
}

// Measures automatic rows in view that have no measured height yet, and returns whether a height
// changed. Tops are not updated here: the caller must run `recomputeTops` and call again, since
// shorter rows can bring others into view. The layout pass limits this to eight rounds.
bool TableView::measureVisibleRows() {
  bool changed = false;
  Rect visibleRect = bounds();
  for (int s = 0; s < int(sections_.size()); ++s) {
    auto& sec = sections_[std::size_t(s)];
    for (int r = 0; r < int(sec.rowHeights.size()); ++r) {
      IndexPath ip{s, r};
      if (!sec.automatic[std::size_t(r)] || measured_.count(ip) || !rectForRow(ip).intersects(visibleRect))
        continue;
      auto cell = visibleCell(ip);
      if (!cell) continue;
      double h = cell->sizeThatFits({bounds().width(), std::numeric_limits<double>::infinity()}).height;
      if (!std::isfinite(h) || h < 0) h = estimatedRowHeight;
      measured_[ip] = h;
      if (h != sec.rowHeights[std::size_t(r)]) {
        sec.rowHeights[std::size_t(r)] = h;
        changed = true;
      }
    }
  }
  return changed;
}

// Cells go back to the pool and new ones are requested in the next layout pass. Measured heights
// and the open swipe are dropped because an index path may now stand for another row. The
// selection, however, stays if its index path still exists, even when different data is there.
void TableView::reloadData() {
  for (auto& [ip, cell] : visible_) {
    cell->removeFromSuperview();
    pool_[cell->reuseIdentifier()].push_back(cell);
  }
  visible_.clear();
  measured_.clear();
  swiped_.reset();
  if (deleteButton_) deleteButton_->removeFromSuperview();
  computeGeometry();
  if (selected_ &&
      (selected_->section >= numberOfSections() || selected_->row >= numberOfRows(selected_->section)))
    selected_.reset();
  loaded_ = true;
  setNeedsLayout();
}

// An unknown section has no rows, which lets callers pass stale section numbers.
int TableView::numberOfRows(int s) const {
  return s >= 0 && s < int(sections_.size()) ? int(sections_[std::size_t(s)].rowTops.size()) : 0;
}

TableViewCellPtr TableView::cellForRow(const IndexPath& ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<TableViewCellPtr> TableView::visibleCells() const {
  std::vector<TableViewCellPtr> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

// The rectangle is in content coordinates, the same as `bounds()`; an index path that does not
// exist gives an empty one.
Rect TableView::rectForRow(const IndexPath& ip) const {
  if (ip.section < 0 || ip.section >= int(sections_.size())) return {};
  auto& s = sections_[std::size_t(ip.section)];
  if (ip.row < 0 || ip.row >= int(s.rowTops.size())) return {};
  return {0, s.rowTops[std::size_t(ip.row)], bounds().width(), s.rowHeights[std::size_t(ip.row)]};
}

// Searches row by row and expects a point in content coordinates. Points on headers or past the
// last row give no index path.
std::optional<IndexPath> TableView::indexPathForRowAt(Point p) const {
  for (int s = 0; s < int(sections_.size()); ++s)
    for (int r = 0; r < numberOfRows(s); ++r)
      if (rectForRow({s, r}).contains(p)) return IndexPath{s, r};
  return std::nullopt;
}

// The order matters: load, settle widths, measure until heights are stable, recycle cells, then
// place. Recycling before measuring would judge cells by row positions that are about to change.
void TableView::layoutSubviews() {
  if (!loaded_) reloadData();
  if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentSize().height});
  if (header_) header_->setFrame({0, 0, bounds().width(), header_->frame().height()});
  // Rows with given heights keep them; just the automatic ones return to the estimate and are
  // measured again below.
  if (bounds().width() != measuredWidth_) {
    // Self-sized rows wrap differently at another width.
    measuredWidth_ = bounds().width();
    if (!measured_.empty()) {
      measured_.clear();
      for (auto& sec : sections_)
        for (std::size_t r = 0; r < sec.rowHeights.size(); ++r)
          if (sec.automatic[r]) sec.rowHeights[r] = estimatedRowHeight;
      recomputeTops();
    }
  }
  // Rows measured in one pass move the others; those brought into view are measured next.
  for (int pass = 0; pass < 8 && measureVisibleRows(); ++pass) recomputeTops();
  auto ds = dataSource.lock();
  Rect visibleRect = bounds();
  std::map<IndexPath, TableViewCellPtr> keep;
  // Measuring can push rows out of view whose cells it has just created, so those are pooled here
  // too.
  for (auto& [ip, cell] : visible_) {
    if (rectForRow(ip).intersects(visibleRect))
      keep[ip] = cell;
    else {
      cell->removeFromSuperview();
      pool_[cell->reuseIdentifier()].push_back(cell);
    }
  }
  visible_ = std::move(keep);
  // Section titles are rebuilt in every pass rather than reused.
  for (auto& l : headerLabels_) l->removeFromSuperview();
  headerLabels_.clear();
  for (int s = 0; s < int(sections_.size()); ++s) {
    auto& sec = sections_[std::size_t(s)];
    if (!sec.title.empty()) {
      auto l = std::make_shared<Label>(style_ == Style::Grouped ? sec.title : sec.title);
      l->setFont(Font::system(13));
      l->setTextColor(Color::rgb(60, 60, 67, 0.6));
      // In a grouped table the title sits near the bottom of its header: with a height of 44 it
      // starts 18 down, is 20 high and leaves 6 below.
      l->setFrame({20, sec.top + sec.headerHeight - 26, bounds().width() - 40, 20});
      if (style_ == Style::Plain) {
        l->setFrame({16, sec.top, bounds().width() - 32, sec.headerHeight});
        l->setFont(Font::system(15, FontWeight::Semibold));
        l->setTextColor(Color::label());
        auto bg = std::make_shared<View>(Rect(0, sec.top, bounds().width(), sec.headerHeight));
        bg->setBackgroundColor(Color::rgb(247, 247, 247));
        addSubview(bg);
        headerLabels_.push_back(bg);
      }
      addSubview(l);
      headerLabels_.push_back(l);
    }
    for (int r = 0; r < numberOfRows(s); ++r) {
      IndexPath ip{s, r};
      Rect rr = rectForRow(ip);
      if (!rr.intersects(visibleRect)) continue;
      TableViewCellPtr cell = visibleCell(ip);
      if (!cell) continue;
      // The open row moves left by 80, exactly the width of the delete button placed below.
      double shift = swiped_ && *swiped_ == ip ? -80 : 0;
      cell->setFrame(rr.offsetBy(shift, 0));
      // In a grouped table the last row of a section has no separator; in a plain table every row
      // has one.
      cell->showsSeparator = separatorsVisible && (r + 1 < numberOfRows(s) || style_ == Style::Plain);
    }
  }
  if (deleteButton_ && swiped_) {
    Rect rr = rectForRow(*swiped_);
    deleteButton_->setFrame({rr.maxX() - 80, rr.y(), 80, rr.height()});
    // The titles were added again in this pass and would otherwise lie above the button.
    bringSubviewToFront(deleteButton_);
  }
}

// Changes the selection without telling the delegate; `tapRow` is where the delegate hears of it.
// A row off screen can be selected too.
void TableView::selectRow(const IndexPath& ip, bool) {
  if (selected_ && !(*selected_ == ip))
    if (auto c = cellForRow(*selected_)) c->setSelected(false);
  selected_ = ip;
  if (auto c = cellForRow(ip)) c->setSelected(true);
}

void TableView::deselectRow(const IndexPath& ip, bool) {
  if (auto c = cellForRow(ip)) c->setSelected(false);
  if (selected_ && *selected_ == ip) selected_.reset();
}

// The index paths are not used: everything is reloaded, so the data source must already have
// dropped the rows.
void TableView::deleteRows(const std::vector<IndexPath>&) {
  reloadData();
}

void TableView::tapRow(const IndexPath& ip) {
  auto dl = delegate.lock();
  if (!allowsSelection) return;
  if (selected_ && !(*selected_ == ip)) {
    // Copied because `deselectRow` clears `selected_`. The delegate hears of the old row before
    // the new one, and tapping the selected row again reports another selection.
    IndexPath old = *selected_;
    deselectRow(old);
    if (dl) dl->didDeselectRow(*this, old);
  }
  selectRow(ip);
  if (dl) dl->didSelectRow(*this, ip);
}

void TableView::showSwipeActions(const IndexPath& ip) {
  auto ds = dataSource.lock();
  if (!ds || !ds->canEditRow(*this, ip)) return;
  // Set before the layout below, which reads it to shift the row and place the button. If another
  // row was open, this closes it.
  swiped_ = ip;
  if (!deleteButton_) {
    auto b = std::make_shared<Button>();
    b->setTitle("Delete");
    b->setTitleColor(Color::white());
    b->setBackgroundColor(Color::systemRed());
    b->titleLabel()->setFont(Font::system(17));
    // The button is made once and serves whichever row is open, so the row is looked up at the
    // tap. It is copied first because `hideSwipeActions` clears it before the deletion is passed
    // on.
    b->addAction(ControlEvent::TouchUpInside, [this](Control&) {
      if (!swiped_) return;
      IndexPath row = *swiped_;
      hideSwipeActions();
      if (auto d = dataSource.lock()) d->commitDelete(*this, row);
    });
    deleteButton_ = b;
  }
  addSubview(deleteButton_);
  setNeedsLayout();
  layoutIfNeeded();
}

void TableView::hideSwipeActions() {
  swiped_.reset();
  if (deleteButton_) deleteButton_->removeFromSuperview();
  setNeedsLayout();
}

// Nothing follows the finger; the drag is judged when it ends. More than 30 points to the left
// opens the row under the finger at that moment, which is why `showSwipeActions` asks again
// whether it can be edited. Any movement to the right closes, and a shorter one to the left
// changes nothing.
void TableView::handleSwipe(PanGestureRecognizer& g) {
  if (g.state() != GestureState::Ended) return;
  Point t = g.translationIn(superviewPointer());
  auto ip = indexPathForRowAt(g.locationIn(this));
  if (t.x < -30 && ip)
    showSwipeActions(*ip);
  else if (t.x > 0)
    hideSwipeActions();
}

void TableView::touchesBegan(const std::vector<Touch>& t) {
  touchedRow_.reset();
  if (t.empty()) return;
  auto ip = indexPathForRowAt(t.front().locationIn(this));
  // While a row is open a touch highlights and selects nothing; lifting the finger just closes the
  // row.
  if (swiped_) return;
  if (!ip || !allowsSelection) return;
  auto dl = delegate.lock();
  if (dl && !dl->shouldHighlightRow(*this, *ip)) return;
  touchedRow_ = ip;
  if (auto c = cellForRow(*ip)) c->setHighlighted(true);
}

void TableView::touchesEnded(const std::vector<Touch>& t) {
  if (swiped_) {
    hideSwipeActions();
    return;
  }
  if (!touchedRow_) return;
  IndexPath ip = *touchedRow_;
  // Cleared before `tapRow`, whose delegate calls may change the table. The tap counts only if the
  // finger lifts inside the row it began on.
  touchedRow_.reset();
  if (auto c = cellForRow(ip)) c->setHighlighted(false);
  if (!t.empty() && rectForRow(ip).contains(t.front().locationIn(this))) tapRow(ip);
}

void TableView::touchesMoved(const std::vector<Touch>& t) {
  // A finger that wanders off is not choosing a row.
  if (!touchedRow_ || t.empty()) return;
  // Measured on the screen, so content scrolling under the finger does not distort the distance.
  Point d = t.front().screenLocation - t.front().startScreenLocation;
  if (std::hypot(d.x, d.y) > kPanThreshold) touchesCancelled(t);
}

// Forgetting the row also means that a later `touchesEnded` of the same touch selects nothing.
void TableView::touchesCancelled(const std::vector<Touch>&) {
  if (touchedRow_)
    if (auto c = cellForRow(*touchedRow_)) c->setHighlighted(false);
  touchedRow_.reset();
}

}  // namespace platform::ui
