/*
 * Wraps libcurl's URL handle so that its error codes become an empty optional or false.
 */
#include "common/curl_url.h"

#include <algorithm>

namespace hx {

std::optional<CurlUrl> CurlUrl::parse(std::string_view text, unsigned int flags) {
  CURLU* handle = curl_url();
  if (handle == nullptr)
    return std::nullopt;
  // Owns the handle from here, so the failed return below frees it too.
  CurlUrl url(handle);
  if (curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  return url;
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned int flags) const {
  char* text = nullptr;
  if (curl_url_get(url_.get(), which, &text, flags) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  // Copied out first, since curl_free releases the text curl allocated.
  std::string value(text);
  curl_free(text);
  return value;
}

bool CurlUrl::setPart(CURLUPart which, const std::string& value) {
  return curl_url_set(url_.get(), which, value.c_str(), 0) == CURLUE_OK;
}

std::string asciiLowercase(std::string text) {
  // 'Q' becomes 'q'; the bytes of a non-ASCII UTF-8 letter lie outside A to Z and stay.
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace hx
