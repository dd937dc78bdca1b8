/*
 * Renders Values as indented multi-line text for the log. Each public call builds its own Printer,
 * which keeps one set of log texts for the whole rendering, so labels cannot change halfway
 * through. dictText, listText and valueText call each other recursively, raising the indentation
 * level while the remaining depth shrinks, and scalarText ends a branch. Bodies are tried in a
 * fixed order: JSON document, UTF-8 text, then just a byte count.
 */
#include "sdk/log/pretty_printer.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/dates.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/log/log_line_codec.h"
#include "sdk/log/log_texts.h"

namespace sdk {

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

constexpr std::size_t kScalarLimit = 200;
constexpr std::size_t kBodyLimit = 500;

struct Printer {
  std::shared_ptr<const LogTexts> texts = LogTexts::current();

  // The reference points into `texts` or to a static empty string, so it must not outlive this
  // Printer. An entry the table lacks gives an empty text.
  const std::string& t(std::string_view entry) const { return texts->textOr(entry); }
  std::string f(std::string_view entry, Value arg) const {
    Value args[] = {std::move(arg)};
    return formatWithValues(t(entry), args);
  }
  // Two spaces per level: level 3 gives 6. A negative level counts as 0, because the cast to an
  // unsigned size would otherwise ask for an enormous string.
  static std::string indent(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)) * 2, ' '); }

  // `depth` is how many more levels may be opened. Started with depth 7 at level 0, the dictionary
  // at level 6 still has depth 1 and is written out; one at level 7 has depth 0 and prints as an
  // item count. Lists on the way use up the same allowance.
  std::string dictText(const Dict* d, int level, int depth) const {
    if (!d || d->empty()) return "{}";
    if (depth <= 0) return "{" + f("fmtItemCount", Value(static_cast<unsigned long>(d->size()))) + "}";
    std::vector<const Dict::Entry*> entries;
    entries.reserve(d->size());
    for (const auto& e : *d) entries.push_back(&e);
    // Sorting by key makes the text independent of the dictionary's own order, so equal contents
    // print alike. Only pointers are moved; the entries stay in `d`.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    std::string out = "{\n";
    for (auto* e : entries) {
      out += indent(level + 1);
      out += e->first;
      out += ": ";
      out += valueText(e->second, level + 1, depth - 1);
      out += '\n';
    }
    out += indent(level);
    out += '}';
    return out;
  }

  std::string listText(const List* l, int level, int depth) const {
    if (!l || l->empty()) return "[]";
    if (depth <= 0) return "[" + f("fmtItemCount", Value(static_cast<unsigned long>(l->size()))) + "]";
    // A list of up to three items with no container among them stays on one line, as in [1, 2, 3].
    // A fourth item or a nested container switches to one indexed line per item, counted from 0.
    bool flat = l->size() <= 3 &&
                std::none_of(l->begin(), l->end(), [](const Value& v) { return v.isDict() || v.isList(); });
    if (flat) {
      std::string out = "[";
      for (std::size_t i = 0; i < l->size(); ++i) {
        if (i) out += ", ";
        out += scalarText((*l)[i]);
      }
      return out + "]";
    }
    std::string out = "[\n";
    for (std::size_t i = 0; i < l->size(); ++i) {
      out += indent(level + 1);
      out += "[" + std::to_string(i) + "]: ";
      out += valueText((*l)[i], level + 1, depth - 1);
      out += '\n';
    }
    out += indent(level);
    out += ']';
    return out;
  }

  std::string valueText(const Value& v, int level, int depth) const {
    if (v.isAbsent()) return t("txtNull");
    if (v.isDict()) return dictText(v.dict(), level, depth);
    if (v.isList()) return listText(v.list(), level, depth);
    return scalarText(v);
  }

  // Text is quoted here so that "42" inside a container can be told from the number 42. A text
  // passed straight to describe() is printed without quotes.
  std::string scalarText(const Value& v) const {
    switch (v.kind()) {
      case Value::Kind::Absent:
        return t("txtNull");
      case Value::Kind::Text:
        return "\"" + *v.text() + "\"";
      case Value::Kind::Bool:
      case Value::Kind::Int:
      case Value::Kind::Double:
        return v.description();
      case Value::Kind::Date: {
        platform::DateFormatter df(t("fmtPrettyDate"), logDeviceZone());
        return "\"" + df.format(v.date()->secondsSince1970) + "\"";
      }
      case Value::Kind::Bytes:
        return f("fmtDataLength", Value(static_cast<unsigned long>(v.bytes()->size())));
      default: {
        std::string d = v.description();
        if (d.size() > kScalarLimit) d = cutCharacters(d, kScalarLimit) + t("txtEllipsis");
        return d;
      }
    }
  }

  // The first `n` characters (code points) of a UTF-8 text; never splits a character.
  static std::string cutCharacters(const std::string& s, std::size_t n) {
    // A UTF-8 continuation byte has the top bits 10, so the inner loop takes the rest of a
    // character after its first byte. With n = 2, "aéb" advances i by 1 and then 2, and the result
    // is the 3 bytes of "aé".
    std::size_t count = 0, i = 0;
    while (i < s.size() && count < n) {
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      ++count;
    }
    return s.substr(0, i);
  }
  static std::size_t characterCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++n;
    return n;
  }

  // Entry point for a whole value. A dictionary starts with 7 levels and a list with 5, and that
  // starting number holds for everything nested inside.
  std::string describe(const Value& v) const {
    if (v.isAbsent()) return t("txtNull");
    if (v.isDict()) return dictText(v.dict(), 0, 7);
    if (v.isList()) return listText(v.list(), 0, 5);
    if (v.isError()) return describeError(v.error());
    if (v.isText()) return *v.text();
    return v.description();
  }

  std::string describeError(const platform::Error* e) const {
    if (!e) return t("txtNoError");
    std::string out = t("txtErrorCodeLabel") + " " + std::to_string(e->code) + "\n";
    out += t("txtErrorDescLabel") + " " + e->message + "\n";
    if (!e->userInfo.empty()) {
      out += t("txtUserInfoLabel") + "\n";
      out += dictText(&e->userInfo, 0, 7);
    }
    return out;
  }
};

}  // namespace

std::string PrettyPrinter::describe(const Value& value) {
  return Printer().describe(value);
}

std::string PrettyPrinter::describeHeaders(const Value& headers) {
  Printer p;
  if (auto d = headers.dict(); d && !d->empty()) return p.dictText(d, 0, 7);
  return p.t("txtNoHeaders");
}

std::string PrettyPrinter::describeBody(const Value& body) {
  Printer p;
  if (body.isAbsent()) return p.t("txtNull");
  const platform::Bytes* bytes = body.bytes();
  if (!bytes) return p.describe(body);
  Value parsed = Value::parseJson(*bytes);
  // Only a JSON document (an object or an array) counts; a body "42" is shown as text.
  if (parsed.isDict() || parsed.isList()) return p.describe(parsed);
  std::string text(bytes->begin(), bytes->end());
  if (logcodec::isValidUtf8(text)) {
    // The limit and the reported length are in characters, not bytes. A body of 501 characters
    // gets the long label with 501, its first 500 characters and the ellipsis.
    std::size_t n = Printer::characterCount(text);
    if (n <= kBodyLimit) return p.t("txtBodyLabel") + "\n" + text;
    return p.f("fmtLongBodyLabel", Value(static_cast<unsigned long>(n))) + "\n" +
           Printer::cutCharacters(text, kBodyLimit) + p.t("txtEllipsis");
  }
  return p.f("fmtBinaryBody", Value(static_cast<unsigned long>(bytes->size())));
}

std::string PrettyPrinter::describeError(const Value& error) {
  return Printer().describeError(error.error());
}

std::string PrettyPrinter::describeError(const platform::Error* error) {
  return Printer().describeError(error);
}

}  // namespace sdk
