// The viewer credentials the stand-in has issued. A ticket stays valid, for its one target, as long as the
// service runs; the refresh grant that comes with it is handed out but never redeemed here.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace hx::devservice {

struct ViewerGrant {
  std::string ticket;
  std::string deviceId;
  std::string refreshId;
  std::string refreshToken;
  double refreshExpiresAt = 0;  // seconds since the epoch, with a fraction
};

class ViewerTickets {
 public:
  ViewerGrant issue(const std::string& target);
  bool isIssuedFor(const std::string& ticket, const std::string& target) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> targetOfTicket_;
};

}  // namespace hx::devservice
