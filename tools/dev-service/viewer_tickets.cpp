/*
 * Keeps issued tickets, refresh tokens and the history of checks in memory behind one mutex. issue
 * records what it hands out, check compares against those records and logs the outcome, and the
 * two readers return copies, so callers hold no reference into guarded data.
 */
#include "viewer_tickets.h"

#include <chrono>

#include "random_tokens.h"

namespace hx::devservice {

namespace {

constexpr double kRefreshLifetimeSeconds = 3600;

double secondsSinceEpoch() {
  // The floating-point duration keeps the fraction of a second that a cast to whole seconds would
  // drop.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::duration<double>>(sinceEpoch).count();
}

}  // namespace

ViewerGrant ViewerTickets::issue(const std::string& target) {
  // Built before locking, so the mutex covers just the two records. The initialisers follow
  // ViewerGrant's member order; ticket and refreshToken come from separate randomToken calls, and
  // as both are strings, swapping them would compile unnoticed.
  ViewerGrant grant{randomToken(), target, randomUuid(), randomToken(),
                    secondsSinceEpoch() + kRefreshLifetimeSeconds};
  std::lock_guard guard(lock_);
  targetOfTicket_[grant.ticket] = target;
  refreshTokens_.push_back(grant.refreshToken);
  return grant;
}

bool ViewerTickets::check(const std::string& ticket, const std::string& target) {
  std::lock_guard guard(lock_);
  const auto found = targetOfTicket_.find(ticket);
  // A ticket issued for A and presented for B is found but still invalid. The end test must come
  // first, as found can't be dereferenced otherwise.
  const bool valid = found != targetOfTicket_.end() && found->second == target;
  // Failed checks are logged too, and the ticket is reduced to whether it equals the page's
  // marker.
  checks_.push_back({target, valid, ticket == kPageRenewedTicket});
  return valid;
}

std::vector<ViewerCheck> ViewerTickets::checks() const {
  std::lock_guard guard(lock_);
  return checks_;
}

std::vector<std::string> ViewerTickets::issuedSecrets() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> secrets = refreshTokens_;
  for (const auto& [ticket, target] : targetOfTicket_)
    secrets.push_back(ticket);
  return secrets;
}

}  // namespace hx::devservice
