// An epsilon/delta differential-privacy budget under sequential composition.
#pragma once

#include "base/result.h"

namespace velloran::privacy {

struct PrivacyBudget {
  double total_epsilon = 0.0;  // > 0, possibly +inf, never NaN
  double total_delta = 0.0;    // in [0, 1)
  double spent_epsilon = 0.0;
  double spent_delta = 0.0;

  // What is left, never negative and never NaN (a NaN difference reads 0).
  double remaining_epsilon() const;
  double remaining_delta() const;
  bool is_exhausted() const { return remaining_epsilon() <= 0.0; }

  // Charges epsilon and delta, or refuses and changes nothing. A charge may
  // exceed the total by at most 2^-52 in absolute terms, which absorbs the
  // rounding of repeated small charges (ten charges of 0.1 fit a total of 1).
  Status spend(double epsilon, double delta);
};

// Checks constructor arguments: "epsilon must be > 0, got {}" and
// "delta must be in [0, 1), got {}".
Result<PrivacyBudget> make_budget(double epsilon, double delta);

}  // namespace velloran::privacy
