// URL text helpers: percent-encoding, query dictionaries, and a small parse of absolute and
// relative URLs into their parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

// Removes percent-encoding. "+" stays "+"; a "%" not followed by two hex digits stays as it is.
// When the decoded bytes are not valid UTF-8 the text comes back unchanged.
std::string urlDecode(std::string_view text);

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~ (for one query
// value or path segment).
std::string urlEncodeComponent(std::string_view text);

// The query of `url` (after the first "?", before "#") as a dictionary: the query is split at
// "&", each piece at "="; a piece that gives exactly two parts stores part 2, percent-decoded,
// under part 1 as written; later duplicates replace earlier ones. No query: an empty dictionary.
Dict queryParams(std::string_view url);
// The same for a bare query text ("a=1&b=2").
Dict queryParamsOfQuery(std::string_view query);

// A URL split into its parts. Parts that are absent are empty (port: -1); hasQuery and
// hasFragment tell an empty "?" / "#" from none.
struct Url {
  std::string scheme;  // lower-cased, without ":"
  std::string user;    // userinfo before "@", as written
  std::string host;    // lower-cased; IPv6 without the brackets
  int port = -1;
  std::string path;  // as written (not decoded)
  std::string query;
  std::string fragment;
  bool hasAuthority = false;  // "//" present
  bool hasQuery = false;
  bool hasFragment = false;

  // Absent when the text has a malformed scheme or port.
  static std::optional<Url> parse(std::string_view text);
  // The port, or the scheme's usual one (http 80, https 443, ws 80, wss 443, mqtt 1883), or -1.
  int effectivePort() const;
  std::string toString() const;
};

}  // namespace platform
