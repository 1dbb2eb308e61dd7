// The set of identity keys now lives in base/, shared with the quality
// analyser; this name stays for world.h until the run driver includes
// base/identity_set.h directly.
#pragma once

#include "base/identity_set.h"
