// The part of the URL Pattern Standard that the access policy uses: constructor strings made of
// literal text and '*' wildcards per component. Anything richer is refused when compiled.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "url/url.hpp"

namespace velko::urlpattern {

class UrlPattern {
 public:
  // Compiles a constructor string; the error names what is unsupported or malformed.
  static Result<UrlPattern> compile(std::string_view constructor_string);
  // Case-sensitive match of every component of `url`.
  bool matches(const url::Url& url) const;

  struct Compiled;
  std::shared_ptr<const Compiled> compiled;
};

}  // namespace velko::urlpattern
