/*
 * Answers a request address from the asset table and decides who may have the answer. A response
 * starts as the 404 that its type defaults to, and is filled in only once an asset is found.
 */
#include "host/app_scheme.hpp"

#include "host/command_channel.hpp"
#include "url/url.hpp"

namespace velko::host {

AppSchemeResponse app_scheme_response(const config::AssetTable* assets, std::string_view request_url) {
  AppSchemeResponse response;
  auto parsed = url::parse(request_url);
  // Without a table the 404 stands; an address that does not parse is looked up as "/".
  const config::Asset* asset = assets ? config::find_asset(*assets, parsed ? parsed->path : "/") : nullptr;
  if (!asset) return response;
  auto body = config::decompress(*asset);
  if (!body) {
    response.status = 500;
    response.reason = "Internal Server Error";
    return response;
  }
  response.status = 200;
  response.reason = "OK";
  response.content_type = config::mime_type(asset->key);
  response.body = std::move(*body);
  return response;
}

bool serves_app_content(bool is_document, std::string_view top_document_url) {
  if (is_document) return true;
  auto top = url::parse(top_document_url);
  return top && is_app_origin(*top);
}

AppSchemeResponse app_content_refused() {
  return {.status = 403, .reason = "Forbidden", .content_type = "", .body = ""};
}

}  // namespace velko::host
