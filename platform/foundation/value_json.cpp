// JSON reading (nlohmann-json's SAX parser feeding Values directly) and writing (our own
// writer: it knows Value's kinds and needs no intermediate document).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/foundation/base64.h"
#include "platform/foundation/utf8.h"
#include "platform/foundation/value.h"

namespace platform {

namespace {

// An array nested 512 deep still parses; opening a 513th container is refused.
constexpr std::size_t kMaxDepth = 512;

// What the built tree may take, besides the text: the larger of a floor that no answer, bundle
// table or journal line comes near, and a multiple of the text. A Value is 40 bytes however small
// the element it holds, so a text of one-digit numbers would otherwise grow twenty-fold in memory;
// past the budget the parse fails with an error instead of taking the device's memory.
constexpr std::size_t kBudgetFloor = std::size_t{64} << 20;
constexpr std::size_t kBudgetPerTextByte = 2;

class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ValueBuilder(std::size_t budget) : budget_(budget) {}

  Value result;
  std::string errorText;

  bool null() override { return put(Value::null()); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t i) override { return put(Value(static_cast<long long>(i))); }
  bool number_unsigned(number_unsigned_t u) override {
    return put(Value(static_cast<unsigned long long>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return put(Value(d)); }
  bool string(string_t& s) override { return take(heapBytes(s)) && put(Value(std::move(s))); }
  bool binary(binary_t&) override { return put(Value::null()); }

  bool start_object(std::size_t) override { return open(Value(Dict{})); }
  bool key(string_t& k) override {
    if (!take(heapBytes(k))) return false;
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(List{})); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
    if (errorText.empty()) errorText = ex.what();
    (void)pos;
    return false;
  }

 private:
  static std::size_t heapBytes(const std::string& s) {
    return s.size() < sizeof(std::string) / 2 ? 0 : s.size() + 1;  // short texts live inside
  }
  // Counts bytes the tree is about to hold; false (and the error) once the budget is spent.
  bool take(std::size_t bytes) {
    used_ += bytes;
    if (used_ <= budget_) return true;
    errorText =
        "document too large: its values would take more than " + std::to_string(budget_ >> 20) + " MiB";
    return false;
  }
  // A container about to grow doubles its storage: the new block is counted before it is made,
  // so the budget bounds what is really allocated, slack included.
  template <class Vec>
  bool makeRoom(const Vec& v, std::size_t extraPerElement = 0) {
    if (v.size() < v.capacity()) return true;
    std::size_t grown = v.empty() ? 1 : v.capacity() * 2;
    return take((grown - v.capacity()) * (sizeof(typename Vec::value_type) + extraPerElement));
  }
  bool put(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Value& top = stack_.back();
    if (auto l = top.list()) {
      if (!makeRoom(*l)) return false;
      l->push_back(std::move(v));
    } else {
      Dict& d = *top.dict();
      // Large dictionaries also keep a hash index: a node and a bucket per key.
      if (!makeRoom(d.entries(), d.size() >= 16 ? kIndexBytesPerKey : 0)) return false;
      d.set(std::move(keys_.back()), std::move(v));
    }
    return true;
  }
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      errorText = "nesting too deep";
      return false;
    }
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }

  static constexpr std::size_t kIndexBytesPerKey = 96;
  std::size_t budget_;
  std::size_t used_ = 0;
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
};

Value jsonError(std::string message) {
  return Value(Error{"JSON", -1, std::move(message), {}});
}

// ---- writer ----

void writeString(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  out.push_back('"');
  // Read as unsigned, because a signed char would make bytes from 0x80 up negative and send them
  // into the ASCII branch.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++p;
      continue;
    }
    // Copy a well-formed UTF-8 sequence; anything else becomes U+FFFD.
    std::size_t at = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(s.data()));
    std::size_t len = utf8::sequenceLength(s, at);
    if (len > 0) {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      // Only one byte is skipped, so a valid character right after a bad byte is still copied. Two
      // bad bytes in a row give two replacement characters.
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  out.push_back('"');
}

void writeDouble(std::string& out, double d) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // such as 0.1; 32 bytes are enough for any of them.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  out += s;
  // Keep doubles recognisable as such when read back (2.0 stays a double).
  if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// Breaks the line and indents two spaces per level. It does nothing in compact mode, so callers
// need not test for it.
void newline(std::string& out, bool pretty, int depth) {
  if (!pretty) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Appends v to out, calling itself for members with depth + 1; depth only affects indentation.
void write(std::string& out, const Value& v, bool pretty, int depth) {
  switch (v.kind()) {
    case Value::Kind::Absent:
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += v.boolOr() ? "true" : "false";
      break;
    case Value::Kind::Int: {
      // The longest int64, -9223372036854775808, takes 20 characters.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.intOr());
      out.append(buf, r.ptr);
      break;
    }
    case Value::Kind::Double:
      writeDouble(out, v.doubleOr());
      break;
    case Value::Kind::Text:
      writeString(out, *v.text());
      break;
    case Value::Kind::Bytes:
      writeString(out, base64::encode(*v.bytes()));
      break;
    case Value::Kind::Date:
      // Written as a plain number, so it reads back as a double and not as a date; the epoch
      // itself becomes 0.0.
      writeDouble(out, v.date()->secondsSince1970);
      break;
    case Value::Kind::Error:
    case Value::Kind::Object:
      writeString(out, v.description());
      break;
    case Value::Kind::List: {
      const auto& l = *v.list();
      out.push_back('[');
      bool first = true;
      for (const auto& e : l) {
        // Skipped elements leave no gap: 1, absent, 3 is written as [1,3], so later elements move
        // up.
        if (e.isAbsent()) continue;
        if (!first) out.push_back(',');
        // Tracks what was written rather than visited, so a leading absent element leaves no stray
        // comma.
        first = false;
        newline(out, pretty, depth + 1);
        write(out, e, pretty, depth + 1);
      }
      // The closing bracket gets its own line only if something was written; an empty list stays
      // [] even when pretty.
      if (!first) newline(out, pretty, depth);
      out.push_back(']');
      break;
    }
    case Value::Kind::Dict: {
      const auto& d = *v.dict();
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : d) {
        // Tested before the key is written, otherwise a key without a value would remain.
        if (e.isAbsent()) continue;
        if (!first) out.push_back(',');
        first = false;
        newline(out, pretty, depth + 1);
        writeString(out, k);
        out += pretty ? " : " : ":";
        write(out, e, pretty, depth + 1);
      }
      if (!first) newline(out, pretty, depth);
      out.push_back('}');
      break;
    }
  }
}

// The first member the strict writer refuses, as "what at where" ("bytes at $.a[2]"), or empty.
std::string firstUnwritable(const Value& v, std::string& path, int depth) {
  // Bounds the recursion; the top-level value has depth 0.
  if (depth > static_cast<int>(kMaxDepth)) return "nesting too deep at " + path;
  switch (v.kind()) {
    case Value::Kind::Double:
      if (std::isfinite(v.doubleOr())) return {};
      return std::string(std::isnan(v.doubleOr()) ? "number NaN" : "infinite number") + " at " + path;
    case Value::Kind::Bytes:
      return "bytes at " + path;
    case Value::Kind::Date:
      return "date at " + path;
    case Value::Kind::Error:
      return "error at " + path;
    case Value::Kind::Object:
      return "object at " + path;
    case Value::Kind::List: {
      std::size_t index = 0;
      for (const auto& e : *v.list()) {
        // One path buffer serves the whole walk. It grows for a child, as from $.a to $.a[2], and
        // is cut back afterwards so that the next sibling starts from the parent's path. The
        // message has already copied the path by then.
        std::size_t keep = path.size();
        // Counts positions in the list itself, including absent elements that the writer leaves
        // out.
        path += "[" + std::to_string(index++) + "]";
        std::string found = firstUnwritable(e, path, depth + 1);
        path.resize(keep);
        if (!found.empty()) return found;
      }
      return {};
    }
    case Value::Kind::Dict:
      for (const auto& [k, e] : *v.dict()) {
        std::size_t keep = path.size();
        path += "." + k;
        std::string found = firstUnwritable(e, path, depth + 1);
        path.resize(keep);
        if (!found.empty()) return found;
      }
      return {};
    default:
      return {};
  }
}

}  // namespace

Value Value::parseJson(std::string_view text) {
  return parseJson(text, std::max(kBudgetFloor, text.size() * kBudgetPerTextByte));
}

Value Value::parseJson(std::string_view text, std::size_t memoryBudget) {
  // The parser's lexer takes a NUL byte for the end of its input, so "123" NUL "garbage" would
  // pass as 123. A raw NUL is never valid JSON (inside a string it must be written \u0000), so
  // its presence alone rejects the text.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return jsonError("syntax error at byte " + std::to_string(nul + 1) + ": unexpected NUL byte");
  ValueBuilder builder(memoryBudget);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    // Out-of-range numbers (1e400) throw even in SAX mode.
    return jsonError(e.what());
  }
  if (!ok) return jsonError(builder.errorText.empty() ? "invalid JSON" : builder.errorText);
  return std::move(builder.result);
}

Value Value::parseJson(const Bytes& bytes) {
  // Borrows the bytes without copying, which is enough because parsing ends before this returns.
  return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Value::toJson(bool pretty) const {
  std::string out;
  write(out, *this, pretty, 0);
  return out;
}

Value Value::toJsonChecked(bool pretty) const {
  std::string path = "$";
  // The whole tree is checked before any output is produced, so a refusal never comes with partial
  // JSON.
  std::string refused = firstUnwritable(*this, path, 0);
  if (!refused.empty())
    return Value(Error{"JSON", kJsonWriteInvalidCode, "Invalid value in JSON write: " + refused, {}});
  // The kinds that toJson would turn into null or text have been refused by now, so its
  // substitutions for them cannot occur here.
  return Value(toJson(pretty));
}

}  // namespace platform
