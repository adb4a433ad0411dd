#pragma once
// What the site window needs of the subscription, so that window tests can hand it messages
// without a broker.
#include <string>
#include <vector>

#include "site/site_core.h"

namespace orb {

class SiteMessageSource {
 public:
  virtual ~SiteMessageSource() = default;
  // What arrived since the last call, in order.
  virtual std::vector<IncomingMessage> Take() = 0;
  // The broker connection in plain words, for the status bar.
  virtual std::string StatusText() const = 0;
  virtual std::vector<std::string> TakeLog() = 0;
  // Ends the subscription; what it received until then is still there to be taken.
  virtual void Stop() = 0;
};

}  // namespace orb
