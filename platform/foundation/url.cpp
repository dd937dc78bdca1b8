/*
 * Splits URL text into parts, joins parts back into text, and converts percent-encoding and query
 * strings. Parsing peels pieces off a shrinking view in a fixed order: scheme, fragment, query,
 * authority, and whatever remains is the path. Parsed parts stay percent-encoded; decoding happens
 * only for the values put in a query dictionary. That decoding relies on the UTF-8 check to reject
 * results that are not text.
 */
#include "platform/foundation/url.h"

#include <cctype>

#include "platform/foundation/utf8.h"

namespace platform {

namespace {

// Returns -1 for a character that is not a hex digit, which callers must test before combining
// digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
  // above 0x7F can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A".
std::string urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%41" this is 4 * 16 + 1 = 65, the letter A.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        changed = true;
        continue;
      }
    }
    out += text[i];
  }
  // Checked only if something was decoded, so input without escapes is returned as it is even when
  // it is not valid UTF-8.
  if (changed && !utf8::isValid(out)) return std::string(text);
  return out;
}

std::string urlEncodeComponent(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Worst case: every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      // High half first, then the low half: "/" is 0x2F and gives "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Walks the pieces between "&" signs. "a=1&b&c=1=2" yields only a, since b has no "=" and c has
// two; "=x" is stored under the empty key.
Dict queryParamsOfQuery(std::string_view query) {
  Dict out;
  std::size_t start = 0;
  for (;;) {
    std::size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::size_t eq = piece.find('=');
    // Exactly two parts: one "=" only.
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      out.set(std::string(piece.substr(0, eq)), Value(urlDecode(piece.substr(eq + 1))));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

Dict queryParams(std::string_view url) {
  std::size_t q = url.find('?');
  std::size_t hash = url.find('#');
  // A "?" after the "#" belongs to the fragment, so such a URL has no query.
  if (q == std::string_view::npos || (hash != std::string_view::npos && hash < q)) return Dict();
  // In "x?a=1#f" q is 1 and hash is 5, so the length is 5 - 1 - 1 = 3, giving "a=1".
  std::string_view query =
      url.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1);
  return queryParamsOfQuery(query);
}

std::optional<Url> Url::parse(std::string_view text) {
  Url u;
  std::string_view rest = text;
  // Scheme: letters, digits, "+-." starting with a letter, before the first ":" that comes
  // before any "/?#".
  std::size_t colon = rest.find(':');
  std::size_t firstDelim = rest.find_first_of("/?#");
  // A colon after a delimiter is part of the path or query, so "/a:b" has no scheme. Without a
  // delimiter the colon does end one: "host:80" parses as scheme "host" and path "80".
  if (colon != std::string_view::npos && (firstDelim == std::string_view::npos || colon < firstDelim)) {
    std::string_view scheme = rest.substr(0, colon);
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (char c : scheme) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
        return std::nullopt;
    }
    u.scheme = lower(scheme);
    rest.remove_prefix(colon + 1);
  }
  // The fragment must come off before the query is sought, because a fragment may contain "?"
  // itself.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t qm = rest.find('?');
  if (qm != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(qm + 1));
    rest = rest.substr(0, qm);
  }
  if (rest.starts_with("//")) {
    u.hasAuthority = true;
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" separates the user, so an earlier "@" stays in the user part.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.user = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    // Brackets are handled first because the colons inside an IPv6 literal would otherwise be
    // taken for the port separator.
    if (authority.starts_with("[")) {
      std::size_t close = authority.find(']');
      // An address literal holds no second "[" ("[[::1]" is malformed, not a host "[::1").
      if (close == std::string_view::npos ||
          authority.substr(1, close - 1).find('[') != std::string_view::npos)
        return std::nullopt;
      u.host = lower(authority.substr(1, close - 1));
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        portText = after.substr(1);
      }
    } else {
      std::size_t pc = authority.rfind(':');
      if (pc != std::string_view::npos) {
        portText = authority.substr(pc + 1);
        authority = authority.substr(0, pc);
      }
      // A second colon outside brackets leaves no way to tell host from port ("a:b:80"); such a
      // host would also be written back bracketed, as another URL.
      if (authority.find(':') != std::string_view::npos) return std::nullopt;
      u.host = lower(authority);
    }
    // An empty port, as in "host:", is accepted and leaves port at -1.
    if (!portText.empty()) {
      // Five digits reach at most 99999, so the sum below cannot overflow an int; the range test
      // after the loop rejects 65536 and up.
      if (portText.size() > 5) return std::nullopt;
      int port = 0;
      for (char c : portText) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return std::nullopt;
      u.port = port;
    }
  }
  u.path = std::string(rest);
  return u;
}

int Url::effectivePort() const {
  // An explicit port wins, including 0; only -1 means none was given.
  if (port >= 0) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "mqtt") return 1883;
  return -1;
}

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (!user.empty()) out += user + "@";
    // Parsing strips the brackets, so a host containing a colon gets them back here; otherwise its
    // colons would read as a port separator.
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port >= 0) out += ":" + std::to_string(port);
  }
  out += path;
  if (hasQuery) out += "?" + query;
  if (hasFragment) out += "#" + fragment;
  return out;
}

}  // namespace platform
