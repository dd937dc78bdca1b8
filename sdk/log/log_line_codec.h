// The stored form of a scrambled log line: Base64 (no line breaks) of the data codec's
// scramble of the line's UTF-8 bytes, i.e. of 16 random key bytes followed by each byte XOR
// key[i mod 16]. The file destination writes it; the log viewer and sdk-logcat read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdk::logcodec {

// Absent when no random key could be drawn (the caller drops the line).
std::optional<std::string> encodeLine(std::string_view line);
// Absent when the text is not Base64, is too short to hold a key, or is not UTF-8 once
// unscrambled.
std::optional<std::string> decodeLine(std::string_view stored);
bool isValidUtf8(std::string_view text);

}  // namespace sdk::logcodec
