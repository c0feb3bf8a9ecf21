#include "procedure/procedure.h"

#include <cmath>

namespace vantrel {
namespace {

// ln 10, as the catalogue's Gumbel takes it.
constexpr double LN_10 = 2.302585092994045684;

}  // namespace

double observer_percent(const Observer& o, double X) {
  if (o.form == ObserverForm::loaded) return o.loaded(X);
  if (o.form == ObserverForm::linear) return o.slope * X + o.intercept;
  // chance + k1 * F, as the catalogue's observers with a guess and a lapse rate form it.
  const double chance = 100.0 / o.alternatives;
  const double k1 = 100.0 - chance - 100.0 * o.lapse;
  double F = 0;
  switch (o.form) {
    case ObserverForm::logistic:
      F = 1 / (1 + std::exp(-o.beta * (X - o.alpha)));
      break;
    case ObserverForm::weibull:
      if (X <= 0) return o.beta > 0 ? chance : chance + k1;
      F = 1 - std::exp(-std::pow(X / o.alpha, o.beta));
      break;
    case ObserverForm::gumbel:
      F = 1 - std::exp(-std::exp(o.beta * LN_10 * (X - o.alpha)));
      break;
    case ObserverForm::gaussian:
      F = 0.5 * (1 + std::erf(o.beta * (X - o.alpha) / std::sqrt(2.0)));
      break;
    default:
      break;
  }
  return chance + k1 * F;
}

}  // namespace vantrel
