#pragma once
// Read ("RD") and write ("RW") transactions: callers fill RequestTable, send, and look at
// ReplyReceived on their next tick. One transaction at a time; no waiting, no time-out.
#include <cstdint>

#include "link/frame_codec.h"

namespace orb {

class Clock;
class LinkController;

class RegisterTransactions {
 public:
  RegisterTransactions(LinkController& link, const Clock& clock) : link_(link), clock_(clock) {}

  PairTable RequestTable{};
  PairTable ReplyTable{};
  std::uint8_t ReplyReceived = 0;
  // When the reply in ReplyTable arrived (day count): its values are fresh from then, not from
  // when someone looks at them.
  double ReplyTime = 0;

  void ClearRequestTable();
  void ClearReplyTable();
  // "RD," + each leading name and ","; stops at the first empty name.
  void SendReadRequest();
  // "RW," + the leading pairs with both name and value, within the pair-list cap.
  void SendWriteRequest();
  // Subscriber of the link's OnFrame: keeps the first "AD"/"AW" reply after a request.
  void HandleReply(LinkController& sender);

 private:
  void Send(const std::string& payload);
  LinkController& link_;
  const Clock& clock_;
};

}  // namespace orb
