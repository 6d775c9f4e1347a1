// Whether a URL points at the service: same scheme, host and effective port, and no credentials in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hx {

// The candidate as the URL parser normalises and prints it, when it belongs to the origin; none otherwise.
// Fetch the returned text, not the candidate, so the check and the fetch can never disagree.
std::optional<std::string> sameOriginUrl(std::string_view origin, std::string_view candidate);

// sameOriginUrl against the built-in service origin.
bool isServiceUrl(std::string_view candidate);

}  // namespace hx
