#include "privacy/budget.h"

#include "text/number_format.h"

namespace velloran::privacy {

namespace {
constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52

double left(double total, double spent) {
  double d = total - spent;
  return d > 0.0 ? d : 0.0;  // NaN and -0.0 both read as +0.0
}

std::string num(double v) { return text::format_shortest(v); }
}  // namespace

double PrivacyBudget::remaining_epsilon() const { return left(total_epsilon, spent_epsilon); }
double PrivacyBudget::remaining_delta() const { return left(total_delta, spent_delta); }

Status PrivacyBudget::spend(double epsilon, double delta) {
  if (!(epsilon >= 0.0)) return Error{"epsilon spend must be >= 0, got " + num(epsilon)};
  double s = spent_epsilon + epsilon;
  if (!(s <= total_epsilon + kTolerance)) {
    return Error{"privacy budget exhausted: " + num(epsilon) + " epsilon requested, only " +
                 num(remaining_epsilon()) + " remaining of " + num(total_epsilon) + " total"};
  }
  // The budget has no message for a negative or NaN delta; refuse it the
  // same way as an epsilon so that spent_delta can never go down.
  if (!(delta >= 0.0)) return Error{"delta spend must be >= 0, got " + num(delta)};
  double d = spent_delta + delta;
  if (!(d <= total_delta + kTolerance)) {
    return Error{"privacy budget exhausted: " + num(delta) + " delta requested, only " +
                 num(remaining_delta()) + " remaining of " + num(total_delta) + " total"};
  }
  spent_epsilon = s;
  spent_delta = d;
  return Status::Ok();
}

Result<PrivacyBudget> make_budget(double epsilon, double delta) {
  if (!(epsilon > 0.0)) return Error{"epsilon must be > 0, got " + num(epsilon)};
  if (!(delta >= 0.0 && delta < 1.0)) return Error{"delta must be in [0, 1), got " + num(delta)};
  return PrivacyBudget{epsilon, delta, 0.0, 0.0};
}

}  // namespace velloran::privacy
