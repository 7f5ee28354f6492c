/*
 * Parses with strtod_l under one "C" locale object, created by the first call and kept for later
 * ones.
 */
#include <locale.h>

#include <cstdlib>

#include "host/c_number.hpp"

namespace velko::host {

std::optional<double> strtod_in_c_locale(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (c_locale == locale_t{}) return std::nullopt;
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace velko::host
