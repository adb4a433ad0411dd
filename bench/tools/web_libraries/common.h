// What each candidate server serves: a small page, and an event stream that sends a state of about
// the size of a 50-station site's once a second.
#pragma once
#include <string>
inline const std::string kPage(1024, 'p');
inline std::string Event(unsigned long version) {
  return "data: {\"version\":" + std::to_string(version) + ",\"rows\":\"" + std::string(12000, 'r') + "\"}\n\n";
}
