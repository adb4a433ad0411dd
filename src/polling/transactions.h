#pragma once
// Read ("RD") and write ("RW") transactions: callers fill RequestTable, send, and look at
// ReplyReceived on their next tick. One transaction at a time; no waiting, no time-out.
#include <cstdint>

#include "link/frame_codec.h"

namespace orb {

class LinkController;

class RegisterTransactions {
 public:
  explicit RegisterTransactions(LinkController& link) : link_(link) {}

  PairTable RequestTable{};
  PairTable ReplyTable{};
  std::uint8_t ReplyReceived = 0;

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
};

}  // namespace orb
