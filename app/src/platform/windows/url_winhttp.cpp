/*
 * Implements Url over the strict text parser, with WinHTTP's own reading as a second opinion.
 * Parsing, changing the host and resolving a reference each build a separate UrlText and store it
 * only once fetchReadsItAlike agrees, so a refused change leaves the Url as it was. The getters
 * read that stored text and check nothing again.
 */
#include "common/ascii_case.h"
#include "platform/url.h"
#include "platform/windows/crack_url.h"
#include "platform/windows/url_text.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

namespace {

// The port used when the URL names none: 443 for the TLS schemes, 80 for the plain ones. Other
// schemes have none here.
std::optional<INTERNET_PORT> usualPort(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss")
    return INTERNET_DEFAULT_HTTPS_PORT;
  if (scheme == "http" || scheme == "ws")
    return INTERNET_DEFAULT_HTTP_PORT;
  return std::nullopt;
}

std::optional<std::string> portOf(const UrlText& url) {
  if (url.port)
    return url.port;
  if (const auto port = usualPort(url.scheme))
    return std::to_string(*port);
  return std::nullopt;
}

// WinHTTP fetches http and https URLs by its own split of them (crackUrl). A URL that it would split into
// another host, port, credentials or request target than the grammar does is refused, so that a check made
// on one reading can never pass a fetch of another.
bool fetchReadsItAlike(const UrlText& url) {
  if (url.scheme != "http" && url.scheme != "https")
    return true;
  // The printed form is what gets compared, so the dot segments and port are already normalized
  // when WinHTTP splits it.
  const auto cracked = crackUrl(wideText(printUrlText(url)));
  if (!cracked)
    return false;
  const INTERNET_SCHEME scheme = url.scheme == "https" ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_HTTP;
  // Hosts are compared without regard to case. The port compared is the effective one, because
  // WinHTTP reports 443 for an https URL that names none. A missing user or password counts as an
  // empty one.
  return cracked->scheme == scheme && std::to_string(cracked->port) == portOf(url) &&
         asciiLowercase(utf8Text(cracked->host)) == asciiLowercase(url.host) &&
         utf8Text(cracked->user) == url.user.value_or("") &&
         utf8Text(cracked->password) == url.password.value_or("") &&
         utf8Text(cracked->path + cracked->extra) == printUrlTail(url);
}

}  // namespace

struct Url::State {
  UrlText text;
};

Url::Url(std::unique_ptr<State> state) : state_(std::move(state)) {}
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
// Defaulted here, where State is complete, as deleting it requires. A Url that was moved from
// holds no state and may only be destroyed or assigned to.
Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view text) {
  auto parsed = parseUrlText(text);
  if (!parsed || !fetchReadsItAlike(*parsed))
    return std::nullopt;
  return Url(std::make_unique<State>(State{std::move(*parsed)}));
}

std::optional<std::string> Url::part(UrlPart which) const {
  const UrlText& url = state_->text;
  switch (which) {
    case UrlPart::Whole:
      return printUrlText(url);
    case UrlPart::Scheme:
      return url.scheme;
    case UrlPart::User:
      return url.user;
    case UrlPart::Password:
      return url.password;
    case UrlPart::Host:
      return url.host;
    // Only a port written in the URL; effectivePort also fills in the scheme's usual one.
    case UrlPart::Port:
      return url.port;
    case UrlPart::Path:
      return url.path;
    case UrlPart::Query:
      return url.query;
    case UrlPart::Fragment:
      return url.fragment;
  }
  return std::nullopt;
}

std::optional<std::string> Url::effectivePort() const {
  return portOf(state_->text);
}

bool Url::setHost(const std::string& host) {
  UrlText changed = state_->text;
  changed.host = host;
  // plainHost is needed as well, since fetchReadsItAlike accepts every URL that is not http or
  // https.
  if (!plainHost(host) || !fetchReadsItAlike(changed))
    return false;
  state_->text = std::move(changed);
  return true;
}

bool Url::resolve(std::string_view reference) {
  auto target = resolveUrlText(state_->text, reference);
  if (!target || !fetchReadsItAlike(*target))
    return false;
  state_->text = std::move(*target);
  return true;
}

}  // namespace hx::platform
