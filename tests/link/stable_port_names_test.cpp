/*
 * Builds a small device tree in a temporary folder and checks what ListStablePortNames makes of
 * it: an entry for a link that ends at a device, holding the link's own path and the bare device
 * name. The fixture lays out empty device files and the by-id folder first, then a test adds its
 * links. Tests with links compare the whole list, so order and left-out entries count too. The
 * last test covers folders that yield nothing.
 */
#include "link/stable_port_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {

void PrintTo(const StablePortName& name, std::ostream* out) { *out << name.Path << " -> " << name.Device; }

namespace {

namespace fs = std::filesystem;

// A small /dev: devices as plain files, and a serial/by-id folder with links to them made the
// way the system makes them (relative, "../../ttyUSB0").
class StablePortNamesTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Skipping in SetUp also keeps the test body from running, so no link is attempted there.
    GTEST_SKIP() << "no by-id names on Windows";
#endif
    fs::create_directories(byId);
    for (const char* device : {"ttyUSB0", "ttyUSB1", "ttyACM1"}) folder.Write(std::string("dev/") + device, "");
  }

  // A relative target is stored as given and resolves from the by-id folder, not the working
  // folder: ../../ttyUSB0 climbs over by-id and serial to dev/ttyUSB0.
  void Link(const std::string& name, const fs::path& target) const { fs::create_symlink(target, byId / name); }
  std::string PathOf(const std::string& name) const { return (byId / name).string(); }

  // The order matters: members initialise top to bottom, and dev and byId are built from folder.
  test::TempFolder folder;
  fs::path dev = folder.Path() / "dev";
  fs::path byId = dev / "serial" / "by-id";
};

TEST_F(StablePortNamesTest, ListsEachLinkWithTheDeviceItLeadsToSortedByPath) {
  // Zeta is made first, so plain creation order would not match the expected list.
  Link("usb-Zeta_Bridge_77-if00-port0", "../../ttyUSB0");
  Link("usb-Acme_Serial_1234-if00", "../../ttyACM1");
  Link("usb-Acme_Serial_1234-if01-port0", "../../ttyUSB1");

  const std::vector<StablePortName> expected{
      {PathOf("usb-Acme_Serial_1234-if00"), "ttyACM1"},
      {PathOf("usb-Acme_Serial_1234-if01-port0"), "ttyUSB1"},
      {PathOf("usb-Zeta_Bridge_77-if00-port0"), "ttyUSB0"},
  };
  EXPECT_EQ(ListStablePortNames(byId), expected);
}

TEST_F(StablePortNamesTest, FollowsAbsoluteLinksAndLinksToLinks) {
  Link("usb-Acme_Serial_1234-if00-port0", dev / "ttyUSB1");
  // The alias sits in dev itself, so its target needs no climb. The list must name the end of the
  // chain, ttyACM1, not ttyAlias.
  fs::create_symlink("ttyACM1", dev / "ttyAlias");
  Link("usb-Zeta_Bridge_77-if00-port0", "../../ttyAlias");

  const std::vector<StablePortName> expected{
      {PathOf("usb-Acme_Serial_1234-if00-port0"), "ttyUSB1"},
      {PathOf("usb-Zeta_Bridge_77-if00-port0"), "ttyACM1"},
  };
  EXPECT_EQ(ListStablePortNames(byId), expected);
}

TEST_F(StablePortNamesTest, ShowsWhereALinkLeadsNowAfterTheAdapterCameBackUnderAnotherName) {
  Link("usb-Acme_Serial_1234-if00-port0", "../../ttyUSB0");
  ASSERT_EQ(ListStablePortNames(byId).size(), 1u);
  // create_symlink fails on a name that exists, so the old link has to go first.
  fs::remove(byId / "usb-Acme_Serial_1234-if00-port0");
  Link("usb-Acme_Serial_1234-if00-port0", "../../ttyUSB1");

  const std::vector<StablePortName> expected{{PathOf("usb-Acme_Serial_1234-if00-port0"), "ttyUSB1"}};
  EXPECT_EQ(ListStablePortNames(byId), expected);
}

TEST_F(StablePortNamesTest, LeavesOutLinksToNothingLinksToFoldersAndPlainFiles) {
  Link("usb-Acme_Serial_1234-if00-port0", "../../ttyUSB0");
  Link("usb-Gone_Adapter_9-if00-port0", "../../ttyUSB7");
  // Seen from by-id, ".." is the serial folder: the link resolves, but not to a device.
  Link("usb-Odd_Folder_5-if00", "..");
  folder.Write("dev/serial/by-id/README", "not a device");
  fs::create_directory(byId / "sub");

  const std::vector<StablePortName> expected{{PathOf("usb-Acme_Serial_1234-if00-port0"), "ttyUSB0"}};
  EXPECT_EQ(ListStablePortNames(byId), expected);
}

TEST_F(StablePortNamesTest, GivesFullPathsForAFolderGivenRelatively) {
  Link("usb-Acme_Serial_1234-if00-port0", "../../ttyUSB0");
  const fs::path relative = fs::relative(byId, fs::current_path());
  ASSERT_TRUE(relative.is_relative()) << relative;

  const auto names = ListStablePortNames(relative);
  // The same folder as the working folder's path leads to it, without "..".
  const std::vector<StablePortName> expected{
      {(fs::weakly_canonical(byId) / "usb-Acme_Serial_1234-if00-port0").string(), "ttyUSB0"}};
  EXPECT_EQ(names, expected);
}

TEST_F(StablePortNamesTest, MissingOrEmptyFolderGivesNothing) {
  EXPECT_TRUE(ListStablePortNames(byId).empty());
  EXPECT_TRUE(ListStablePortNames(dev / "no-such-folder").empty());
  // A plain file where the folder should be.
  EXPECT_TRUE(ListStablePortNames(dev / "ttyUSB0").empty());
}

}  // namespace
}  // namespace orb
