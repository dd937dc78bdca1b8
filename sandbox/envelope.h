// The server side of the SDK's wire format: request bodies arrive as gzip streams whose first
// eight bytes are noise; answers leave the same way. Inflation is bounded, since the body
// comes from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace sandbox::envelope {

using platform::Bytes;

enum class UnpackError { None, Empty, NotGzip, Truncated, TooLarge, Corrupt };
const char* describe(UnpackError e);

// Restores the gzip header and inflates, refusing output beyond maxInflated bytes.
std::optional<Bytes> unpack(const Bytes& body, std::size_t maxInflated, UnpackError* error);
// gzip (flag byte 0) with bytes 0-2 and 4-7 replaced by random values.
Bytes pack(std::string_view json);

std::string md5Hex(const Bytes& data);
std::string md5Hex(std::string_view text);
// md5Hex(md5Hex(body) + key): the request signature.
std::string sign(const Bytes& body, std::string_view key);
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace sandbox::envelope
