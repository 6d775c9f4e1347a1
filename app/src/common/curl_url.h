// A URL parsed by libcurl's URL API, for the checks that decide whether a URL is one of ours.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

class CurlUrl {
 public:
  // Absolute URLs only; `flags` are curl_url_set's (CURLU_NON_SUPPORT_SCHEME for schemes curl does not know).
  static std::optional<CurlUrl> parse(std::string_view text, unsigned int flags);

  // The part, or nothing when the URL has none.
  std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const;
  bool setPart(CURLUPart which, const std::string& value);

 private:
  struct Deleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  explicit CurlUrl(CURLU* url) : url_(url) {}
  std::unique_ptr<CURLU, Deleter> url_;
};

// curl's URL API keeps the letter case of hosts, and international names are not handled reliably, so the
// callers compare lowercased ASCII hosts and refuse others.
std::string asciiLowercase(std::string text);

}  // namespace hx
