// The range text reader now lives with the schema's constraint values; this
// name stays for world.cpp until the run driver includes schema/ directly.
#pragma once

#include "schema/numeric_range.h"

namespace velloran::generator {
using schema::parse_numeric_range;
}  // namespace velloran::generator
