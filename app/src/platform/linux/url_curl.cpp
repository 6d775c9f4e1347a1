/*
 * Parses, reads and edits URLs through a libcurl URL handle. Url::parse creates the handle, and
 * the other methods read it or change it in place. Beside it sits a flag for an empty fragment,
 * worked out again whenever a whole URL or reference is set.
 */
#include "platform/url.h"

#include <curl/curl.h>

namespace hx::platform {

namespace {

CURLUPart curlPart(UrlPart which) {
  switch (which) {
    case UrlPart::Whole:
      return CURLUPART_URL;
    case UrlPart::Scheme:
      return CURLUPART_SCHEME;
    case UrlPart::User:
      return CURLUPART_USER;
    case UrlPart::Password:
      return CURLUPART_PASSWORD;
    case UrlPart::Host:
      return CURLUPART_HOST;
    case UrlPart::Port:
      return CURLUPART_PORT;
    case UrlPart::Path:
      return CURLUPART_PATH;
    case UrlPart::Query:
      return CURLUPART_QUERY;
    case UrlPart::Fragment:
      return CURLUPART_FRAGMENT;
  }
  return CURLUPART_URL;
}

// libcurl reports an absent part as an error, which becomes nullopt here. The text is libcurl's
// allocation, so it is copied before curl_free.
std::optional<std::string> get(CURLU* url, CURLUPart which, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

struct Url::State {
  struct Deleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  std::unique_ptr<CURLU, Deleter> url;
  // libcurl keeps an empty query but drops an empty fragment; a URL ending in '#' still has one, and the
  // checks must see it as the Windows reading and the browser engine do.
  bool emptyFragment = false;

  // Must run after the handle has taken the text, since it asks the handle for the fragment. Text
  // ending in "/#" sets the flag if libcurl reports none; "/#top" clears it.
  void noteEmptyFragment(std::string_view text) {
    emptyFragment = text.find('#') != std::string_view::npos && !get(url.get(), CURLUPART_FRAGMENT, 0);
  }
};

Url::Url(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted below State's definition, since destroying state_ needs the complete type.
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view text) {
  auto state = std::make_unique<State>();
  state->url.reset(curl_url());
  // The flag lets through schemes that libcurl can't transfer itself.
  if (!state->url || curl_url_set(state->url.get(), CURLUPART_URL, std::string(text).c_str(),
                                  CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  state->noteEmptyFragment(text);
  return Url(std::move(state));
}

std::optional<std::string> Url::part(UrlPart which) const {
  auto value = get(state_->url.get(), curlPart(which), 0);
  if (!value && which == UrlPart::Fragment && state_->emptyFragment)
    return std::string();
  return value;
}

std::optional<std::string> Url::effectivePort() const {
  // Without a port in the URL this gives the scheme's default, "443" for https, where
  // part(UrlPart::Port) gives nullopt.
  return get(state_->url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool Url::setHost(const std::string& host) {
  return curl_url_set(state_->url.get(), CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
}

bool Url::resolve(std::string_view reference) {
  // The handle already has a URL, so a relative reference is resolved against it: "b" on the path
  // "/x/a" gives "/x/b".
  if (curl_url_set(state_->url.get(), CURLUPART_URL, std::string(reference).c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  // A resolved URL's fragment is always the reference's.
  state_->noteEmptyFragment(reference);
  return true;
}

}  // namespace hx::platform
