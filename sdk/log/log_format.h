// printf-style formats with object placeholders, over Values.
//
// Formats come from the string table, which is deployment data, so a format may not match the
// arguments a caller passes. The arguments are Values and are formatted here, never handed to
// a C varargs printf: a mismatch prints something sensible and never reads past the argument
// list.
//
//   %@            the argument's description
//   %d %i         signed decimal (%ld, %lld, %zd, ... alike)
//   %u %x %X %o   unsigned (32-bit without a length modifier, 64-bit with l, ll, z, j, t, q)
//   %f %e %g %a   floating (%.Nf and widths as usual)
//   %s %c %p      text, character, description
//   %%            a percent sign
// Flags (- + space 0 #), width and precision (digits or *) work as in printf.
// An argument of another kind than the conversion asks for prints its description; a missing
// argument leaves the placeholder as written; an unknown conversion is copied as it stands.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace sdk {

std::string formatWithValues(std::string_view format, std::span<const platform::Value> args);

}  // namespace sdk
