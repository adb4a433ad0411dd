#include "polling/transactions.h"

#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "link/link_controller.h"

namespace orb {

namespace {

void Clear(PairTable& table) {
  for (NamedValue& pair : table) {
    pair.Name.clear();
    pair.Value.clear();
  }
}

}  // namespace

void RegisterTransactions::ClearRequestTable() { Clear(RequestTable); }

void RegisterTransactions::ClearReplyTable() { Clear(ReplyTable); }

void RegisterTransactions::SendReadRequest() {
  std::string list;
  for (const NamedValue& entry : RequestTable) {
    if (entry.Name.empty()) break;
    list += entry.Name;
    list += ',';
  }
  // No cap here: a list too long for one frame is dropped by the codec, and the caller simply
  // sees no reply.
  Send("RD," + list);
}

void RegisterTransactions::SendWriteRequest() {
  int count = 0;
  for (const NamedValue& entry : RequestTable) {
    if (entry.Name.empty() || entry.Value.empty()) break;
    ++count;
  }
  std::string list;
  JoinPairs(RequestTable, count, list);
  Send("RW," + list);
}

void RegisterTransactions::Send(const std::string& payload) {
  // Cleared before the frame goes out, so that a reply to this request cannot be lost, and one
  // to an earlier request is taken for this one (the poll matches by code anyway).
  ReplyReceived = 0;
  ClearReplyTable();
  link_.OnFrame = [this](LinkController& sender) { HandleReply(sender); };
  link_.SendFrame(payload);
}

void RegisterTransactions::HandleReply(LinkController& sender) {
  std::string text = sender.RxBuffer();
  // A frame with less than a verb between its marks cannot be a reply; throwing ends the
  // handling of the received chunk like any other receive error.
  if (text.size() < 4) throw std::out_of_range("reply frame has no verb");
  text = text.substr(1, text.size() - 2);
  const std::string verb = text.substr(0, 2);
  text.erase(0, 3);  // the verb and its separator, whatever that is; "AD" alone leaves nothing
  if (verb != "AD" && verb != "AW") return;
  if (ReplyReceived == 0) {
    SplitPairs(text, ReplyTable);
    ReplyTime = clock_.Now();
  }
  ReplyReceived = 1;
}

}  // namespace orb
