// A canonical one-line text of a value, for tests and the differential checker: equal texts mean
// equal values, whatever the format they were read from.
#pragma once

#include <string>

#include "plist/value.h"

namespace tolvane::plist {

// null, true, false, integers in decimal, real(%.17g), date(%.17g seconds since 2001),
// uid(N), data(hex), "string" (with \\, \" and \xHH for bytes below 0x20 and 0x7F),
// [a, b], {key: value, ...} with entries sorted by the text of their keys.
std::string describe(const Value& value);

}  // namespace tolvane::plist
