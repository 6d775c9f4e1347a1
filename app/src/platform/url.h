// A URL read by the rules of this system's HTTP client, for the checks that decide whether a URL is one of
// ours. Linux reads it with libcurl's URL API, which the service client fetches with; Windows reads it
// strictly by the URL grammar and refuses any URL that WinHTTP would split differently.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hx::platform {

enum class UrlPart { Whole, Scheme, User, Password, Host, Port, Path, Query, Fragment };

class Url {
 public:
  // Absolute URLs only, of any scheme.
  static std::optional<Url> parse(std::string_view text);

  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  // The part as written (a host keeps its letter case), or nothing when the URL has none. The path of a URL
  // with an authority is at least "/"; Whole is the URL as the parser normalises and prints it.
  std::optional<std::string> part(UrlPart which) const;
  // The port written in the URL, else the scheme's usual one; nothing for a scheme without one.
  std::optional<std::string> effectivePort() const;
  bool setHost(const std::string& host);
  // Resolves a reference (absolute, or relative to this URL) in place, as a redirect's target is.
  bool resolve(std::string_view reference);

 private:
  struct State;
  explicit Url(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace hx::platform
