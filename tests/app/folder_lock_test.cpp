// One program per data folder: a held lock refuses a second taker with the holder's process in
// its words; a lock left by a process that is gone is taken over.
#include "app/folder_lock.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QLockFile>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace orb {
namespace {

TEST(FolderLockTest, ASecondTakerIsRefusedUntilTheFirstLetsGo) {
  test::TempFolder folder;
  auto first = std::make_unique<DataFolderLock>(folder.Path());
  ASSERT_EQ(first->Take(), DataFolderLock::Result::Taken);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / kLockFileName));

  DataFolderLock second(folder.Path());
  EXPECT_EQ(second.Take(), DataFolderLock::Result::InUse);
  const std::string line = second.RefusalLine();
  EXPECT_NE(line.find(folder.Path().string()), std::string::npos) << line;
  EXPECT_NE(line.find("process " + std::to_string(::getpid())), std::string::npos) << line;
  EXPECT_NE(line.find("--data-dir"), std::string::npos) << line;
  EXPECT_NE(second.RefusalBoxText().find(folder.Path().string()), std::string::npos);

  // Another folder is no concern of the first lock.
  test::TempFolder other;
  DataFolderLock elsewhere(other.Path());
  EXPECT_EQ(elsewhere.Take(), DataFolderLock::Result::Taken);

  first.reset();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / kLockFileName)) << "a program that ends removes its lock";
  DataFolderLock third(folder.Path());
  EXPECT_EQ(third.Take(), DataFolderLock::Result::Taken);
}

// The site office keeps its own lock: a second office on its folder is refused, naming it, while
// the station's lock is a separate one.
TEST(FolderLockTest, TheSiteOfficeHasItsOwnLock) {
  test::TempFolder folder;
  DataFolderLock office(folder.Path(), "orb-site");
  ASSERT_EQ(office.Take(), DataFolderLock::Result::Taken);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "orb-site.lock"));
  DataFolderLock secondOffice(folder.Path(), "orb-site");
  EXPECT_EQ(secondOffice.Take(), DataFolderLock::Result::InUse);
  EXPECT_NE(secondOffice.RefusalLine().find("in use by another orb-site"), std::string::npos)
      << secondOffice.RefusalLine();
  EXPECT_NE(secondOffice.RefusalBoxText().find("別の orb-site"), std::string::npos);
  DataFolderLock station(folder.Path());
  EXPECT_EQ(station.Take(), DataFolderLock::Result::Taken);
}

TEST(FolderLockTest, ALockHeldForMinutesIsStillHeld) {
  test::TempFolder folder;
  DataFolderLock first(folder.Path());
  ASSERT_EQ(first.Take(), DataFolderLock::Result::Taken);
#ifdef _WIN32
  GTEST_SKIP() << "a held lock file cannot be touched on Windows, which is what keeps it held there";
#endif
  // As after a month of running: the lock file's time is long past.
  std::filesystem::last_write_time(folder.Path() / kLockFileName,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  DataFolderLock second(folder.Path());
  EXPECT_EQ(second.Take(), DataFolderLock::Result::InUse) << "age alone never makes a lock stale";
}

// A process that dies holding the lock is made with fork(), on POSIX only.
#ifndef _WIN32
TEST(FolderLockTest, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  test::TempFolder folder;
  // A child takes the lock and dies without a word, as a killed program does.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QLockFile lock(QString::fromStdString((folder.Path() / kLockFileName).string()));
    lock.setStaleLockTime(0);
    ::_exit(lock.tryLock(0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(folder.Path() / kLockFileName)) << "the dead process left its lock behind";

  DataFolderLock next(folder.Path());
  EXPECT_EQ(next.Take(), DataFolderLock::Result::Taken) << next.RefusalLine();
}

#endif

TEST(FolderLockTest, ALockThatCannotBeMadeIsAFailureNotAFolderInUse) {
  test::TempFolder folder;
  // Not a folder at all: the lock file cannot be made in it, whoever runs the test.
  folder.Write("plain", "x");
  DataFolderLock lock(folder.Path() / "plain");
  EXPECT_EQ(lock.Take(), DataFolderLock::Result::Failed);
  EXPECT_NE(lock.RefusalLine().find((folder.Path() / "plain").string()), std::string::npos) << lock.RefusalLine();
  EXPECT_EQ(lock.RefusalLine().find("in use"), std::string::npos) << lock.RefusalLine();
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
