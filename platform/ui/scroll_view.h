// Scrolling: the scroll view (dragging, paging) and the table view built on it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"

namespace platform::ui {

class ScrollView : public View {
 public:
  ScrollView();
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s) { contentSize_ = s; }
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p, bool animated = false);
  EdgeInsets contentInset;
  bool isPagingEnabled = false;
  bool isScrollEnabled = true;
  bool bounces = true;
  bool showsVerticalScrollIndicator = true;
  bool showsHorizontalScrollIndicator = true;
  std::function<void(ScrollView&)> didScroll;
  std::function<void(ScrollView&)> didEndDragging;
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }
  // Offsets the content can take.
  Point minimumOffset() const;
  Point maximumOffset() const;
  bool isDragging() const { return dragging_; }

 protected:
  virtual void scrolled() {}

 private:
  void handlePan(PanGestureRecognizer& g);
  Size contentSize_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  Point startOffset_;
  bool dragging_ = false;
};

struct IndexPath {
  int section = 0, row = 0;
  bool operator==(const IndexPath&) const = default;
  bool operator<(const IndexPath& o) const {
    return section != o.section ? section < o.section : row < o.row;
  }
};

// A row of a table. Its labels are single-line by default; give them more lines (setNumberOfLines)
// and a table with automatic row heights sizes each row to fit them (sizeThatFits).
class TableViewCell : public View {
 public:
  enum class Style { Default, Value1, Subtitle };
  enum class Accessory { None, DisclosureIndicator, Checkmark };
  explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});
  const std::string& reuseIdentifier() const { return reuseId_; }
  LabelPtr textLabel() const { return text_; }
  LabelPtr detailTextLabel() const { return detail_; }
  ImageViewPtr imageView() const { return image_; }
  ViewPtr contentView() const { return content_; }
  Accessory accessoryType = Accessory::None;
  bool selectionHighlights = true;
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h) { highlighted_ = h; }
  // Called before the cell is handed out again by dequeue.
  virtual void prepareForReuse();
  // Space between the cell's edges and its image and labels. The top and bottom insets count
  // where the labels take more than one line, and in the height a self-sizing row asks for.
  EdgeInsets contentInsets{11, 16, 11, 12};
  // Value1 rows: the share of the width the text label takes (the detail gets the rest); 0 lets
  // the detail take what it needs, up to 55 %.
  double textLabelWidthFraction = 0;
  // The least height sizeThatFits answers.
  double minimumHeight = 44;
  // The height the cell needs at `available.width` (its own width when that is not finite).
  Size sizeThatFits(Size available) const override;
  void layoutSubviews() override;
  void draw(DrawContext& ctx) const override;
  void drawOverlay(DrawContext& ctx) const override;
  bool showsSeparator = true;
  double separatorLeftInset = 16;
  // 0 runs the separator to the cell's right edge, as rows of a full-width table do.
  double separatorRightInset = 0;

 private:
  struct Frames {
    Rect content, image, text, detail;
    double contentHeight = 0;  // what the labels need, insets excluded
  };
  // Where the parts go in a cell of `width` × `height`; a negative height measures instead.
  Frames computeFrames(double width, double height) const;
  Style style_;
  std::string reuseId_;
  ViewPtr content_;
  LabelPtr text_, detail_;
  ImageViewPtr image_;
  bool selected_ = false, highlighted_ = false;
};
using TableViewCellPtr = std::shared_ptr<TableViewCell>;

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView&) { return 1; }
  virtual int numberOfRows(TableView&, int section) = 0;
  virtual TableViewCellPtr cellForRow(TableView&, const IndexPath&) = 0;
  virtual std::string titleForHeader(TableView&, int section) { return {}; }
  // Swipe-to-delete: rows that allow it show a "Delete" action; choosing it calls commitDelete.
  virtual bool canEditRow(TableView&, const IndexPath&) { return false; }
  virtual void commitDelete(TableView&, const IndexPath&) {}
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // -1: the table's rowHeight; TableView::kAutomaticHeight: as tall as the row's cell needs.
  virtual double heightForRow(TableView&, const IndexPath&) { return -1; }
  virtual void didSelectRow(TableView&, const IndexPath&) {}
  virtual void didDeselectRow(TableView&, const IndexPath&) {}
  virtual bool shouldHighlightRow(TableView&, const IndexPath&) { return true; }
  virtual void willDisplayCell(TableView&, const TableViewCellPtr&, const IndexPath&) {}
};

class TableView : public ScrollView {
 public:
  enum class Style { Plain, Grouped };
  explicit TableView(Style style = Style::Plain);
  Style style() const { return style_; }

  std::weak_ptr<TableViewDataSource> dataSource;
  std::weak_ptr<TableViewDelegate> delegate;
  // Self-sizing rows: a row whose height is kAutomaticHeight (rowHeight, or the delegate's answer)
  // is as tall as its cell's sizeThatFits at the table's width. It counts with
  // estimatedRowHeight until it first comes into view, and is measured again after a reload or
  // a change of width.
  static constexpr double kAutomaticHeight = -2;
  double rowHeight = 44;
  double estimatedRowHeight = 44;
  double sectionHeaderHeight = -1;  // -1: by style
  bool separatorsVisible = true;
  bool allowsSelection = true;
  void setTableHeaderView(ViewPtr v);
  ViewPtr tableHeaderView() const { return header_; }

  void registerCell(const std::string& identifier, std::function<TableViewCellPtr()> factory);
  // A cell for `identifier`: a reused one, a new one from the registered factory, or null.
  TableViewCellPtr dequeueReusableCell(const std::string& identifier);

  void reloadData();
  int numberOfSections() const { return int(sections_.size()); }
  int numberOfRows(int section) const;
  TableViewCellPtr cellForRow(const IndexPath& ip) const;  // when on screen
  std::vector<TableViewCellPtr> visibleCells() const;
  Rect rectForRow(const IndexPath& ip) const;
  std::optional<IndexPath> indexPathForRowAt(Point p) const;  // content coordinates

  void selectRow(const IndexPath& ip, bool animated = false);
  void deselectRow(const IndexPath& ip, bool animated = false);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void deleteRows(const std::vector<IndexPath>& rows);

  // The row whose swipe actions are open, and opening them as a left swipe does.
  std::optional<IndexPath> swipedRow() const { return swiped_; }
  void showSwipeActions(const IndexPath& ip);
  void hideSwipeActions();

  void layoutSubviews() override;
  void touchesBegan(const std::vector<Touch>& t) override;
  void touchesMoved(const std::vector<Touch>& t) override;
  void touchesEnded(const std::vector<Touch>& t) override;
  void touchesCancelled(const std::vector<Touch>& t) override;

 protected:
  void scrolled() override { setNeedsLayout(); }

 private:
  struct Section {
    std::string title;
    double top = 0, headerHeight = 0;
    std::vector<double> rowTops, rowHeights;
    std::vector<bool> automatic;
  };
  void computeGeometry();
  void recomputeTops();
  // Measures the automatic rows in view that have not been measured; answers whether any row
  // changed height.
  bool measureVisibleRows();
  TableViewCellPtr visibleCell(const IndexPath& ip);
  void tapRow(const IndexPath& ip);
  void handleSwipe(PanGestureRecognizer& g);
  Style style_;
  std::vector<Section> sections_;
  std::map<std::string, std::function<TableViewCellPtr()>> factories_;
  std::map<std::string, std::vector<TableViewCellPtr>> pool_;
  std::map<IndexPath, TableViewCellPtr> visible_;
  std::map<IndexPath, double> measured_;
  double measuredWidth_ = -1;
  std::vector<ViewPtr> headerLabels_;
  ViewPtr header_;
  std::optional<IndexPath> selected_, swiped_, touchedRow_;
  ViewPtr deleteButton_;
  std::shared_ptr<PanGestureRecognizer> swipe_;
  bool loaded_ = false;
};
using TableViewPtr = std::shared_ptr<TableView>;

}  // namespace platform::ui
