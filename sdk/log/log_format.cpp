/*
 * Turns a printf-style format and a list of values into one string. The format is read once from
 * left to right: literal text is copied, and each placeholder is parsed into its flags, width,
 * precision and letter before it takes the next argument. Since a value knows its own type, the
 * letter picks only the presentation, and a value that does not suit a numeric letter is written
 * as its description. Numbers are built from the inside out: magnitude, precision digits, sign or
 * prefix, then padding. A placeholder that is unknown or short of arguments stays in the output as
 * written.
 */
#include "sdk/log/log_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sdk {

using platform::Value;

namespace {

// Widths and precisions come from the format, i.e. from deployment data; a typo such as
// "%99999999d" must not turn one log line into a gigabyte.
constexpr int kMaxWidth = 512;
// Also keeps doubleText within its buffer: the largest double in fixed notation has 309 digits,
// and a point and 64 decimals bring it to 374 of the 512 bytes.
constexpr int kMaxPrecision = 64;

// A width or precision of -1 means none was given, which differs from 0: "%f" writes six decimals,
// "%.0f" writes none.
struct Placeholder {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1;
  int precision = -1;
  bool wide = false;  // a 64-bit length modifier (l, ll, q, z, j, t)
  char conv = 0;
};

bool isInteger(const Value& v) {
  return v.isInt() || v.isBool();
}

// Expects a magnitude; the caller puts the sign in front, so that zero padding can go between sign
// and digits.
std::string doubleText(double d, char conv, int precision, bool alt) {
  if (std::isnan(d)) return (conv >= 'A' && conv <= 'Z') ? "NAN" : "nan";
  if (std::isinf(d)) {
    std::string s = d < 0 ? "-" : "";
    return s + ((conv >= 'A' && conv <= 'Z') ? "INF" : "inf");
  }
  char buf[512];
  std::to_chars_result r{};
  // Setting bit 0x20 lowers an ASCII letter, so 'F' and 'f' share a case; capitals are restored at
  // the end.
  char lower = static_cast<char>(conv | 0x20);
  int p = precision < 0 ? 6 : precision;
  switch (lower) {
    case 'f':
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, p);
      break;
    case 'e':
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, p);
      break;
    case 'g':
      // As in printf, a precision of 0 counts as one significant digit here.
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, p == 0 ? 1 : p);
      break;
    default:  // 'a'
      r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::hex)
                        : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::hex, p);
      break;
  }
  if (r.ec != std::errc()) return std::to_string(d);
  std::string s(buf, r.ptr);       // to_chars spells numbers as printf does, bar hex's prefix
  if (lower == 'a') s = "0x" + s;  // callers pass magnitudes
  if (alt && lower == 'f' && p == 0) s += '.';
  if (conv >= 'A' && conv <= 'Z')
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  return s;
}

std::string unsignedText(std::uint64_t u, char conv, bool alt) {
  char buf[32];
  int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  auto r = std::to_chars(buf, buf + sizeof buf, u, base);
  std::string s(buf, r.ptr);
  if (conv == 'X')
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  if (alt && u != 0) {
    if (conv == 'o') s = "0" + s;
    if (conv == 'x') s = "0x" + s;
    if (conv == 'X') s = "0X" + s;
  }
  return s;
}

// Pads `body` to the placeholder's width; `numeric` bodies take zero padding after their sign/prefix.
void appendPadded(std::string& out, const Placeholder& ph, std::string body, bool numeric) {
  // A missing width stays -1 through the min, makes the pad negative and so writes the body
  // unchanged.
  int width = std::min(ph.width, kMaxWidth);
  int pad = width - static_cast<int>(body.size());
  if (pad <= 0) {
    out += body;
    return;
  }
  // Left alignment is tested first and therefore overrides the zero flag.
  if (ph.left) {
    out += body;
    out.append(static_cast<std::size_t>(pad), ' ');
  } else if (ph.zero && numeric) {
    // Zeros go after the sign and any 0x: "-42" in width 6 becomes "-00042", and "0x1f" in width 8
    // becomes "0x00001f".
    std::size_t prefix = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) prefix = 1;
    if (body.size() > prefix + 1 && body[prefix] == '0' &&
        (body[prefix + 1] == 'x' || body[prefix + 1] == 'X'))
      prefix += 2;
    out.append(body, 0, prefix);
    out.append(static_cast<std::size_t>(pad), '0');
    out.append(body, prefix, std::string::npos);
  } else {
    out.append(static_cast<std::size_t>(pad), ' ');
    out += body;
  }
}

std::string signedPrefix(const Placeholder& ph, bool negative) {
  if (negative) return "-";
  if (ph.plus) return "+";
  if (ph.space) return " ";
  return "";
}

// For integers the precision is a minimum digit count: "7" with precision 3 gives "007". Zero with
// precision 0 gives no digits at all, as in printf.
std::string intPrecision(std::string digits, int precision) {
  if (precision >= 0) {
    precision = std::min(precision, kMaxPrecision);
    if (precision == 0 && digits == "0") return "";
    if (static_cast<int>(digits.size()) < precision)
      digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
  }
  return digits;
}

void appendConversion(std::string& out, const Placeholder& ph, const Value& arg) {
  switch (ph.conv) {
    case '@':
    case 'p':
      appendPadded(out, ph, arg.description(), false);
      return;
    case 's': {
      std::string s = arg.isText() ? *arg.text() : arg.description();
      // For text the precision is a maximum length, counted in bytes.
      if (ph.precision >= 0 && static_cast<std::size_t>(ph.precision) < s.size()) s.resize(ph.precision);
      appendPadded(out, ph, std::move(s), false);
      return;
    }
    case 'c': {
      std::string s;
      if (isInteger(arg))
        s.push_back(static_cast<char>(arg.intOr()));
      else if (arg.isText() && !arg.text()->empty())
        s.push_back((*arg.text())[0]);
      else
        s = arg.description();
      appendPadded(out, ph, std::move(s), false);
      return;
    }
    case 'd':
    case 'i': {
      if (!arg.isNumber()) return appendPadded(out, ph, arg.description(), false);
      // The fraction is dropped, and the clamp brings a huge double such as 1e30 into the 64-bit
      // range, since casting an out-of-range double is undefined. The length modifier plays no
      // part for signed letters: "%d" prints a 64-bit value in full.
      std::int64_t v = arg.isDouble() ? static_cast<std::int64_t>(std::clamp(arg.doubleOr(), -9.2e18, 9.2e18))
                                      : arg.intOr();
      // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose
      // magnitude has no signed counterpart.
      std::uint64_t mag = v < 0 ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
      std::string body = signedPrefix(ph, v < 0) + intPrecision(unsignedText(mag, 'u', false), ph.precision);
      Placeholder s = ph;
      // An explicit precision switches zero padding off, so "%08.3d" of 5 is "005" after five
      // spaces.
      if (ph.precision >= 0) s.zero = false;
      appendPadded(out, s, std::move(body), true);
      return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      if (!arg.isNumber()) return appendPadded(out, ph, arg.description(), false);
      std::int64_t v = arg.isDouble() ? static_cast<std::int64_t>(std::clamp(arg.doubleOr(), -9.2e18, 9.2e18))
                                      : arg.intOr();
      std::uint64_t u = static_cast<std::uint64_t>(v);
      // So -1 prints as ffffffff with "%x" but as sixteen f's with "%lx".
      if (!ph.wide) u &= 0xffffffffu;  // as printf reads an unsigned int
      std::string digits = intPrecision(unsignedText(u, ph.conv == 'u' ? 'u' : ph.conv, false), ph.precision);
      // The prefix comes after the precision digits and is not counted among them: "%#.4x" of 255
      // gives "0x00ff". Octal gets its 0 only when the precision has not already supplied one.
      if (ph.alt && u != 0) {
        if (ph.conv == 'x') digits = "0x" + digits;
        if (ph.conv == 'X') digits = "0X" + digits;
        if (ph.conv == 'o' && (digits.empty() || digits[0] != '0')) digits = "0" + digits;
      }
      Placeholder s = ph;
      if (ph.precision >= 0) s.zero = false;
      appendPadded(out, s, std::move(digits), true);
      return;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      if (!arg.isNumber()) return appendPadded(out, ph, arg.description(), false);
      double d = arg.doubleOr();
      std::string body = doubleText(std::fabs(d), ph.conv, std::min(ph.precision, kMaxPrecision), ph.alt);
      // signbit rather than d < 0, so that negative zero keeps its minus.
      bool negative = std::signbit(d) && !std::isnan(d);
      // Infinity and NaN are padded with spaces even under the zero flag.
      appendPadded(out, ph, signedPrefix(ph, negative) + body, std::isfinite(d));
      return;
    }
    default:
      return;
  }
}

// Must list the same letters as the switch in appendConversion: one accepted only here would use
// up an argument and print nothing.
bool isConversion(char c) {
  switch (c) {
    case '@':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 's':
    case 'c':
    case 'p':
      return true;
    default:
      return false;
  }
}

// Reads digits without overflowing; the caller clamps.
int readNumber(std::string_view f, std::size_t& i) {
  long long n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    // Stops growing at seven digits, which fits an int, yet still steps over the remaining digits
    // so that parsing resumes after the number. No digits at all read as 0, which makes "%.f" a
    // precision of 0.
    if (n < 1000000) n = n * 10 + (f[i] - '0');
    ++i;
  }
  return static_cast<int>(n);
}

}  // namespace

std::string formatWithValues(std::string_view f, std::span<const Value> args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  std::size_t next = 0;  // next argument
  std::size_t i = 0;
  while (i < f.size()) {
    std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    std::size_t start = pct;
    i = pct + 1;
    if (i < f.size() && f[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Placeholder ph;
    bool missing = false;
    // Leading zeros are taken as flags here, so a width starts with 1 to 9: "%05d" is the zero
    // flag and width 5.
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '-')
        ph.left = true;
      else if (c == '+')
        ph.plus = true;
      else if (c == ' ')
        ph.space = true;
      else if (c == '0')
        ph.zero = true;
      else if (c == '#')
        ph.alt = true;
      else
        break;
    }
    if (i < f.size() && f[i] == '*') {
      ++i;
      if (next < args.size()) {
        auto w = args[next++].intOr();
        // A negative star width means left alignment: "%*d" with -6 and 42 gives "42" and four
        // spaces.
        if (w < 0) ph.left = true, w = -w;
        ph.width = static_cast<int>(std::min<std::int64_t>(w, kMaxWidth));
      } else {
        // Parsing goes on regardless, so that the whole placeholder can be copied to the output.
        missing = true;
      }
    } else {
      if (i < f.size() && f[i] >= '1' && f[i] <= '9') ph.width = readNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        if (next < args.size()) {
          auto p = args[next++].intOr();
          ph.precision = p < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(p, kMaxPrecision));
        } else {
          missing = true;
        }
      } else {
        ph.precision = std::min(readNumber(f, i), kMaxPrecision);
      }
    }
    while (i < f.size()) {
      char c = f[i];
      if (c == 'l' || c == 'q' || c == 'z' || c == 'j' || c == 't')
        ph.wide = true, ++i;
      else if (c == 'h' || c == 'L')
        ++i;
      else
        break;
    }
    if (i >= f.size() || !isConversion(f[i])) {
      // Not a placeholder we know: keep the text as written so the line still shows it.
      out.append(f.substr(start, i - start));
      // The character that ended the parse is not consumed; the next round handles it. "%5y" thus
      // gives "%5" here and "y" as plain text.
      continue;
    }
    ph.conv = f[i++];
    // "%d %d" with the single argument 5 gives "5 %d". Surplus arguments are ignored.
    if (missing || next >= args.size()) {
      out.append(f.substr(start, i - start));
      continue;
    }
    appendConversion(out, ph, args[next++]);
  }
  return out;
}

}  // namespace sdk
