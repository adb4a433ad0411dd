// Which station names may become a folder of the archive, and how a refused one is shown.
#include "publish/station_names.h"

#include <gtest/gtest.h>

namespace orb {
namespace {

TEST(StationNamesTest, OnlyNamesSafeAsAFolderOnEverySystemAreTaken) {
  struct Case {
    std::string Name;
    bool Safe;
  };
  const Case cases[] = {
      {"st1", true},
      {"Roof-East", true},
      {"hall 2", true},
#ifdef ORB_HAVE_ICU
      {"東棟_屋上", true},
#else
      {"東棟_屋上", false},  // a build without Unicode's character data takes ASCII names only
#endif
      {"a.b", true},
      {"$SYS", true},
      {"conveyor", true},  // only the device names themselves
      {"COM10", true},
      {std::string(kMaxStationNameBytes, 'x'), true},
      {"", false},
      {std::string(kMaxStationNameBytes + 1, 'x'), false},
      {"..", false},
      {".", false},
      {"../x", false},
      {"a/+", false},
      {"a/b", false},
      {"a\\b", false},
      {"..\\x", false},
      {"x..y", false},
      {"C:", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"tab\there", false},
      {"line\nbreak", false},
      {std::string("nul\0x", 5), false},
      {"del\x7f", false},
      {"c1\xc2\x85", false},  // U+0085, a control character of its own
      {"\xff\xfe", false},    // not UTF-8
      {"\xc0\xae\xc0\xae", false},  // ".." spelt overlong
      {"\xed\xa0\x80", false},      // a lone surrogate
      {" lead", false},
      {"trail ", false},
      {"trail.", false},
      {".hidden", false},
      {"CON", false},
      {"con", false},
      {"Nul.txt", false},
      {"LPT1", false},
      {"com9.log", false},
      {"CONOUT$", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> reason = UnsafeStationNameReason(c.Name);
    EXPECT_EQ(!reason.has_value(), c.Safe) << PrintableStationName(c.Name) << ": " << reason.value_or("");
    if (reason) {
      EXPECT_FALSE(reason->empty());
    }
  }
}

TEST(StationNamesTest, ARefusedNameIsShownWithoutItsControlBytes) {
  EXPECT_EQ(PrintableStationName("../x"), "../x");
  EXPECT_EQ(PrintableStationName("a\nb"), "a\\x0Ab");
  EXPECT_EQ(PrintableStationName("\xff" "ok"), "\\xFFok");
  EXPECT_EQ(PrintableStationName("a\\b"), "a\\x5Cb");
  EXPECT_EQ(PrintableStationName("東棟"), "東棟");
  EXPECT_EQ(PrintableStationName(std::string(200, 'y')), std::string(kMaxStationNameBytes, 'y') + "...");
}

}  // namespace
}  // namespace orb
