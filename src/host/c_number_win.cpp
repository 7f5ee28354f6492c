/*
 * Parses with _strtod_l under one "C" locale object that the first call creates and later calls
 * share.
 */
#include <locale.h>
#include <stdlib.h>

#include "host/c_number.hpp"

namespace velko::host {

std::optional<double> strtod_in_c_locale(const std::string& text) {
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
  if (c_locale == nullptr) return std::nullopt;
  return _strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace velko::host
