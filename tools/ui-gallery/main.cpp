// ui-gallery OUTPUT_DIR: renders a catalogue of the toolkit's controls in their states, and text
// samples in Latin, Cyrillic and Chinese, as PNG files for reviewing the look.
#include <cstdio>
#include <string>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/symbols.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Gives each page an empty key window and hides the earlier ones, so they stay out of the next
// screenshot. It takes the first connected scene, so the environment must be set up before any
// page runs.
WindowPtr freshWindow() {
  for (auto& w : Application::shared().windows()) w->setHidden(true);
  auto w = std::make_shared<Window>(Application::shared().connectedScenes().front());
  w->setBackgroundColor(Color::groupedBackground());
  w->makeKeyAndVisible();
  return w;
}

// Section heading with a fixed 20-point left margin and 350-point width, the same column the
// full-width fields and text samples use. The caller adds it to a window.
LabelPtr caption(const std::string& text, double y) {
  auto l = std::make_shared<Label>(text);
  l->setFont(Font::system(13, FontWeight::Semibold));
  l->setTextColor(Color::secondaryLabel());
  l->setFrame({20, y, 350, 18});
  return l;
}

// Supplies looks for the normal, highlighted and disabled states only. A caller that wants a
// distinct selected look adds its own image, as controlsPage does.
ButtonPtr filled(const std::string& title, Color c) {
  auto b = std::make_shared<Button>();
  b->setTitle(title);
  b->setBackgroundImage(Image::solidColor(c));
  b->setBackgroundImage(Image::solidColor(Color::gray(0.8, 0.5)), ControlStateHighlighted);
  b->setBackgroundImage(Image::solidColor(Color::gray(0.85)), ControlStateDisabled);
  b->setTitleColor(Color::gray(0.55), ControlStateDisabled);
  b->titleLabel()->setFont(Font::system(16, FontWeight::Semibold));
  b->setCornerRadius(10);
  // Without clipping, the square background image would cover the rounded corners.
  b->setClipsToBounds(true);
  return b;
}

// Lays the controls out from top to bottom, with y as the top of the current section. Each block
// places its controls relative to y, then moves it on by a fixed height, so a taller block needs a
// larger step after it.
void controlsPage(const std::string& dir) {
  auto w = freshWindow();
  double y = 60;
  w->addSubview(caption("BUTTONS: NORMAL, HIGHLIGHTED, SELECTED, DISABLED", y));
  const char* names[] = {"Normal", "Highlighted", "Selected", "Disabled"};
  for (int i = 0; i < 4; ++i) {
    auto b = filled(names[i], Color::systemBlue());
    // Two columns by two rows: i % 2 picks the column and i / 2 the row. For i = 3 that is x = 200
    // and y = 60 + 26 + 56 = 142.
    b->setFrame({20.0 + (i % 2) * 180, y + 26 + (i / 2) * 56, 170, 46});
    if (i == 1) b->setHighlighted(true);
    if (i == 2) {
      // Set on this one button, since filled() has no image for the selected state.
      b->setBackgroundImage(Image::solidColor(Color::systemGreen()), ControlStateSelected);
      b->setSelected(true);
    }
    if (i == 3) b->setEnabled(false);
    w->addSubview(b);
  }
  y += 150;
  auto sys = std::make_shared<Button>(Button::Type::System);
  sys->setTitle("Text button");
  sys->setFrame({20, y, 120, 34});
  w->addSubview(sys);
  auto more = std::make_shared<Button>(Button::Type::System);
  more->setTitle("+86");
  more->setImage(systemSymbol("chevron.down", 13));
  more->imageTrailing = true;
  // The two sets of insets mirror each other, moving the image and the title by 3 points in
  // opposite directions. Each adds on one side what it takes from the other, so neither part loses
  // width.
  more->imageEdgeInsets = {0, 3, 0, -3};
  more->titleEdgeInsets = {0, -3, 0, 3};
  more->setFrame({160, y, 90, 34});
  w->addSubview(more);
  y += 50;
  w->addSubview(caption("TEXT FIELDS", y));
  auto f1 = std::make_shared<TextField>();
  f1->setPlaceholder("Account");
  f1->setBackgroundColor(Color::white());
  f1->setCornerRadius(10);
  // An empty view 12 points wide serves as padding, so the text does not start right at the
  // rounded edge.
  f1->setLeftView(std::make_shared<View>(Rect(0, 0, 12, 44)));
  f1->setFrame({20, y + 26, 350, 44});
  w->addSubview(f1);
  auto f2 = std::make_shared<TextField>();
  f2->setText("secret123");
  f2->setSecureTextEntry(true);
  f2->setBackgroundColor(Color::white());
  f2->setCornerRadius(10);
  f2->setLeftView(std::make_shared<View>(Rect(0, 0, 12, 44)));
  auto eye = std::make_shared<ImageView>(systemSymbol("eye.slash", 20));
  eye->contentMode = ContentMode::Center;
  eye->setTintColor(Color::gray(0.55));
  // A 44-point square as tall as the field; the centred content mode keeps the 20-point symbol at
  // its own size inside it.
  eye->setFrame({0, 0, 44, 44});
  f2->setRightView(eye);
  f2->setFrame({20, y + 80, 350, 44});
  w->addSubview(f2);
  y += 140;
  w->addSubview(caption("SEGMENTED CONTROL, ACTIVITY, SYMBOLS", y));
  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"Day", "Week", "All"});
  seg->setSelectedSegmentIndex(1);
  seg->setFrame({20, y + 26, 220, 32});
  w->addSubview(seg);
  auto spin = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Large);
  spin->setCenter({300, y + 42});
  spin->startAnimating();
  w->addSubview(spin);
  double x = 20;
  // Places each symbol the toolkit lists on a 30-point grid. A row runs from x = 20 to x = 350,
  // which is 12 symbols, and then wraps.
  for (auto& name : systemSymbolNames()) {
    auto iv = std::make_shared<ImageView>(systemSymbol(name, 22));
    iv->contentMode = ContentMode::Center;
    iv->setFrame({x, y + 76 + (x > 340 ? 0 : 0), 28, 28});
    w->addSubview(iv);
    x += 30;
    if (x > 350) {
      x = 20;
      // Moves the shared y, not a local copy, so the alert below slides down by 34 points for each
      // full row of symbols.
      y += 34;
    }
  }
  y += 130;
  // A mock alert built from plain views, so it can sit on the page beside the other controls. Its
  // children use coordinates relative to this 270 by 150 box.
  auto alert = std::make_shared<View>(Rect(60, y, 270, 150));
  alert->setBackgroundColor(Color::white());
  alert->setCornerRadius(14);
  alert->setClipsToBounds(true);
  auto at = std::make_shared<Label>("Notice");
  at->setFont(Font::system(17, FontWeight::Semibold));
  at->setTextAlignment(TextAlignment::Center);
  at->setFrame({16, 18, 238, 24});
  alert->addSubview(at);
  auto am = std::make_shared<Label>("Your account has been saved to the photo album.");
  am->setFont(Font::system(13));
  am->setNumberOfLines(0);
  am->setTextAlignment(TextAlignment::Center);
  am->setFrame({16, 44, 238, 40});
  alert->addSubview(am);
  auto ok = std::make_shared<Button>(Button::Type::System);
  ok->setTitle("OK");
  // Fills the bottom of the box exactly: 106 + 44 = 150.
  ok->setFrame({0, 106, 270, 44});
  alert->addSubview(ok);
  // An alert separates its buttons from the message with a hairline, not a box.
  auto separator = std::make_shared<View>(Rect(0, 106, 270, 0.5));
  separator->setBackgroundColor(Color::separator());
  // Added after the button, whose top edge is also at 106, so the line is drawn over it.
  alert->addSubview(separator);
  w->addSubview(alert);
  Renderer::writeScreenshot(dir + "/controls.png");
}

// Fixed content for tablePage: three account rows in section 0 and two settings rows in section 1.
// The counts and cellForRow must be changed together.
class Rows : public TableViewDataSource {
 public:
  int numberOfSections(TableView&) override { return 2; }
  int numberOfRows(TableView&, int s) override { return s == 0 ? 3 : 2; }
  std::string titleForHeader(TableView&, int s) override { return s == 0 ? "ACCOUNTS" : "SETTINGS"; }
  TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
    // The identifier must match the one tablePage registers, as that is where new cells come from.
    auto c = t.dequeueReusableCell("row");
    const char* names[] = {"player_one", "Игрок", "玩家二号"};
    if (ip.section == 0) {
      // The index stays within the three names only because numberOfRows returns 3 for section 0.
      c->textLabel()->setText(names[ip.row]);
      c->detailTextLabel()->setText(ip.row == 0 ? "Just now" : "Yesterday 21:04");
      c->imageView()->setImage(systemSymbol("person.circle", 28));
      c->accessoryType = ip.row == 0 ? TableViewCell::Accessory::Checkmark : TableViewCell::Accessory::None;
    } else {
      c->textLabel()->setText(ip.row == 0 ? "Logs" : "Diagnostics");
      c->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    }
    return c;
  }
};

// Shows a search bar above a grouped table. The table starts at 106, where the bar ends (50 + 56).
void tablePage(const std::string& dir) {
  auto w = freshWindow();
  auto search = std::make_shared<SearchBar>();
  search->setPlaceholder("Search country");
  search->setFrame({0, 50, 390, 56});
  w->addSubview(search);
  auto table = std::make_shared<TableView>(TableView::Style::Grouped);
  table->setFrame({0, 106, 390, 500});
  table->registerCell("row",
                      [] { return std::make_shared<TableViewCell>(TableViewCell::Style::Subtitle, "row"); });
  // Held in a local until the screenshot is written, so the data source outlives the drawing
  // however the table refers to it.
  auto rows = std::make_shared<Rows>();
  table->dataSource = rows;
  w->addSubview(table);
  w->layoutIfNeeded();
  table->selectRow({1, 0});
  Renderer::writeScreenshot(dir + "/table.png");
}

// Stacks samples of different sizes and scripts by measured height, then adds a centred agreement
// line that mixes a symbol, grey text and an underlined link.
void textPage(const std::string& dir) {
  auto w = freshWindow();
  w->setBackgroundColor(Color::white());
  struct Sample {
    const char* text;
    Font font;
  };
  Sample samples[] = {
      {"The quick brown fox jumps over the lazy dog.", Font::system(17)},
      {"Съешь же ещё этих мягких французских булок, да выпей чаю.", Font::system(17)},
      {"敏捷的棕色狐狸跳过了懒狗。欢迎来到游戏世界！", Font::system(17)},
      {"Bold headline · Жирный · 粗体", Font::system(22, FontWeight::Bold)},
      {"Secondary caption text, light grey, 13 points, wrapping over more than one line when long.",
       Font::system(13)},
  };
  double y = 70;
  for (auto& s : samples) {
    auto l = std::make_shared<Label>(s.text);
    l->setFont(s.font);
    l->setNumberOfLines(0);
    // The width is fixed at 350 and the height practically unlimited, so the result is the full
    // wrapped height. Font and line count must be set before measuring, or the height would belong
    // to other settings.
    Size sz = l->sizeThatFits({350, 1e9});
    l->setFrame({20, y, 350, sz.height});
    w->addSubview(l);
    // The next sample starts 18 points below the measured end of this one, so a sample that wraps
    // pushes the rest down.
    y += sz.height + 18;
  }
  AttributedString agreement;
  TextAttachment box{systemSymbol("checkmark", 20), Rect(0, -5, 20, 20), Color::systemBlue()};
  // The check mark is part of the string, so it is centred and wrapped together with the words
  // after it.
  agreement.appendAttachment(box);
  TextAttributes grey;
  grey.color = Color::gray(0.55);
  agreement.append(" I have read and agree to the ", grey);
  TextAttributes link;
  link.color = Color::systemBlue();
  link.underline = true;
  agreement.append("User Agreement", link);
  auto al = std::make_shared<Label>();
  al->setAttributedText(agreement);
  al->setFont(Font::system(12));
  al->setNumberOfLines(0);
  al->setTextAlignment(TextAlignment::Center);
  al->setFrame({20, y, 350, 40});
  w->addSubview(al);
  Renderer::writeScreenshot(dir + "/text.png");
}

// A long agreement in the read-only text view, scrolled to its end, with the last screen laid out.
void longTextPage(const std::string& dir) {
  auto w = freshWindow();
  w->setBackgroundColor(Color::white());
  w->addSubview(caption("TEXT VIEW: 400 KB, SCROLLED TO THE END", 54));
  std::string text;
  // The size is counted in UTF-8 bytes, not characters, and tested before each pass, so the last
  // section takes the text a little over 400,000.
  for (int n = 1; text.size() < 400'000; ++n) {
    text += std::to_string(n) + ". Terms of service, section " + std::to_string(n) +
            ". The player agrees that the game account, its progress and purchases are kept by the "
            "publisher for as long as the account exists.\n";
    // Every third section gets a Cyrillic and Chinese line, so the long layout has to deal with
    // mixed scripts and not just Latin.
    if (n % 3 == 0) text += "Игрок соглашается с условиями. 玩家同意本协议的全部条款。\n";
    text += "\n";
  }
  text += "End of the agreement.";
  auto tv = std::make_shared<TextView>();
  tv->setFont(Font::system(13));
  tv->setTextColor(Color::gray(0.35));
  tv->setFrame({12, 80, 366, 700});
  tv->setBorderWidth(0.5);
  tv->setBorderColor(Color::separator());
  tv->setText(text);
  w->addSubview(tv);
  // Comes after the font, frame and text are set, since the position of the end depends on all
  // three.
  tv->scrollToEnd();
  Renderer::writeScreenshot(dir + "/long-text.png");
}

// Turns a two-letter region code into a flag emoji by mapping each letter to its Unicode regional
// indicator; a font with flags draws the pair as one picture. Expects capital letters A to Z, as
// the offset is counted from 'A'.
std::string flag(const std::string& region) {
  std::string out;
  for (char c : region) {
    // 'A' is 65, and 65 + 127397 is U+1F1E6, the first regional indicator. 'F' (70) becomes
    // U+1F1EB.
    char32_t cp = char32_t(c) + 127397;
    // These code points lie above U+FFFF, so UTF-8 needs four bytes: a lead byte with the top 3
    // bits, then three bytes with 6 bits each. U+1F1EB comes out as F0 9F 87 AB.
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Rows for flagsPage, built from one table of region, name and dialling code. The row count
// follows the vector, so adding a country takes only a new entry.
class Countries : public TableViewDataSource {
 public:
  struct Row {
    const char* region;
    const char* name;
    const char* dial;
  };
  // The long British name is the entry that has to wrap. In the Turkish name the two escapes are
  // the UTF-8 bytes of "ü", and the second ends at the "r" because that is not a hex digit.
  std::vector<Row> rows{{"FR", "France", "33"},
                        {"BR", "Brazil", "55"},
                        {"CN", "China", "86"},
                        {"DE", "Germany", "49"},
                        {"GB", "United Kingdom of Great Britain and Northern Ireland", "44"},
                        {"JP", "Japan", "81"},
                        {"RU", "Russia", "7"},
                        {"TR", "T\xC3\xBCrkiye", "90"},
                        {"TW", "Taiwan", "886"},
                        {"UA", "Ukraine", "380"},
                        {"US", "United States", "1"}};
  int numberOfRows(TableView&, int) override { return int(rows.size()); }
  TableViewCellPtr cellForRow(TableView& t, const IndexPath& ip) override {
    auto c = t.dequeueReusableCell("country");
    const Row& r = rows[std::size_t(ip.row)];
    // An empty flag makes the next line show the name alone, without a leading space.
    std::string f = std::string(r.region) == "TW" ? "" : flag(r.region);
    c->textLabel()->setText(f.empty() ? r.name : f + " " + r.name);
    // Zero lifts the line limit; together with the automatic row height in flagsPage it lets a
    // long name take a second line.
    c->textLabel()->setNumberOfLines(0);
    c->detailTextLabel()->setText(std::string("+ ") + r.dial);
    return c;
  }
};

// The area-code picker's look: flags in self-sizing rows (a long name takes two lines).
void flagsPage(const std::string& dir) {
  auto w = freshWindow();
  auto search = std::make_shared<SearchBar>();
  search->setPlaceholder("Search country or code");
  search->setFrame({0, 50, 390, 56});
  w->addSubview(search);
  auto table = std::make_shared<TableView>(TableView::Style::Plain);
  table->setFrame({0, 106, 390, 700});
  table->registerCell("country", [] {
    auto c = std::make_shared<TableViewCell>(TableViewCell::Style::Value1, "country");
    // Gives the name three quarters of the width and leaves the rest for the dialling code.
    c->textLabelWidthFraction = 0.75;
    return c;
  });
  table->rowHeight = TableView::kAutomaticHeight;
  auto rows = std::make_shared<Countries>();
  table->dataSource = rows;
  w->addSubview(table);
  w->layoutIfNeeded();
  Renderer::writeScreenshot(dir + "/flags.png");
}

}  // namespace

// Checks the arguments, sets up a fresh environment, then draws the pages one after another. The
// pages share no data, but each relies on the environment being ready.
int main(int argc, char** argv) {
  platform::Environment::removeFreshFoldersAtExit();
  std::string dir = "ui-gallery";
  // One argument that does not begin with a dash is the output folder. Anything else prints the
  // usage text, with status 0 if help was asked for and 2 if not. A folder whose name starts with
  // a dash can be given as "./-name".
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
    std::fprintf(help ? stdout : stderr,
                 "usage: ui-gallery [OUTPUT_DIR]\n"
                 "Renders the toolkit's controls in their states and text samples to\n"
                 "OUTPUT_DIR/controls.png, table.png, text.png, long-text.png and flags.png\n"
                 "(default: ./ui-gallery).\n");
    return help ? 0 : 2;
  }
  if (argc == 2) dir = argv[1];
  // The manual clock is chosen before any control exists, so the spinner in controlsPage is
  // started under it.
  MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
  Environment::setUpFresh({});
  // Made before the first page because each page writes its picture straight into this folder.
  // Missing parent folders are the reason to stop here with status 1.
  if (!files::makeDirectories(dir)) {
    std::fprintf(stderr, "ui-gallery: cannot create %s\n", dir.c_str());
    return 1;
  }
  controlsPage(dir);
  tablePage(dir);
  textPage(dir);
  longTextPage(dir);
  flagsPage(dir);
  std::printf("wrote %s/controls.png, table.png, text.png, long-text.png, flags.png\n", dir.c_str());
  return 0;
}
