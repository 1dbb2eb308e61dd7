// Date-time values: an instant "YYYY-MM-DDTHH:MM:SS+00:00" in UTC, drawn
// as its day, below64(kDateTimeDays) days after 2015-01-01, then its second
// of that day, below64(kSecondsPerDay) (generator/row_constants.h).
#pragma once

#include <string>

#include "rng/seeded_rng.h"

namespace velloran::generator {

// Writes the next date-time into `text`, replacing its content.
void draw_date_time(rng::SeededRng& rng, std::string& text);

}  // namespace velloran::generator
