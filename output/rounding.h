// The pages round a printed value that lies exactly half-way between two
// representable results away from zero (2.5 gives 3, 31.25 with one decimal
// gives 31.3), where printf rounds such ties to even. Passing a value through
// `tieAway` before printing it with the same precision gives the page's rule.
#pragma once

#include <cmath>

inline double tieAway(double value, int decimals) {
  double scaled = value;
  for (int i = 0; i < decimals; ++i) scaled *= 10.0;
  if (!std::isfinite(scaled)) return value;
  if (std::fabs(scaled - std::trunc(scaled)) != 0.5) return value;
  return std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
}
