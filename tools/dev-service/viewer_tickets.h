// The viewer credentials the stand-in has issued. A ticket stays valid, for its one target, as long as the
// service runs; the refresh grant that comes with it is handed out but never redeemed here.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hx::devservice {

struct ViewerGrant {
  std::string ticket;
  std::string deviceId;
  std::string refreshId;
  std::string refreshToken;
  double refreshExpiresAt = 0;  // seconds since the epoch, with a fraction
};

// What the viewer page found in its storage when it checked a ticket, as tests read it back: never the
// ticket itself.
struct ViewerCheck {
  std::string target;
  bool valid = false;
  bool renewedByPage = false;  // the page's own test hook replaced the seeded ticket (see viewer_pages.cpp)
};

inline constexpr const char* kPageRenewedTicket = "renewed-by-page";

class ViewerTickets {
 public:
  ViewerGrant issue(const std::string& target);
  // Whether the ticket was issued for the target; every check is remembered for the control listener.
  bool check(const std::string& ticket, const std::string& target);
  std::vector<ViewerCheck> checks() const;
  // Every ticket and refresh token handed out, for a test that looks for them where they must not be.
  std::vector<std::string> issuedSecrets() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> targetOfTicket_;
  std::vector<ViewerCheck> checks_;
  std::vector<std::string> refreshTokens_;
};

}  // namespace hx::devservice
