// The real dialogs of the program: where the file dialogs start, and the toolkit's own texts in
// Japanese. Off screen; each dialog is answered by a timer as a user would answer it.
#include "app/qt_prompts.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {
namespace {

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

TEST(DialogStartFolderTest, LastFolderThenTheRequestsFolderThenHomeNeverTheWorkingFolder) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "Record");
  std::filesystem::create_directories(folder.Path() / "other");
  // The working folder is a real folder that no case expects, so a fallback to it would show up as
  // a wrong answer and not pass by chance.
  const std::filesystem::path working = folder.Path() / "working";
  std::filesystem::create_directories(working);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(working);
  FileDialogRequest inRecord;
  inRecord.InitialFolder = (folder.Path() / "Record").string();
  // Only "data" is created, so the requested "data/Record" is missing and the expected start is
  // its parent, the nearest folder that exists.
  FileDialogRequest notYet;
  notYet.InitialFolder = (folder.Path() / "data" / "Record").string();
  std::filesystem::create_directories(folder.Path() / "data");
  struct Case {
    const char* Name;
    FileDialogRequest Request;
    QString Last;
    QString Start;
  };
  // Each case pairs a request and a remembered folder with the expected start. "gone" is not
  // created anywhere, so it stands for a remembered folder that was deleted, and the request's
  // folder takes over.
  const std::vector<Case> cases = {
      {"the request's folder", inRecord, QString(), Q(folder.Path() / "Record")},
      {"the last folder used first", inRecord, Q(folder.Path() / "other"), Q(folder.Path() / "other")},
      {"a last folder since removed", inRecord, Q(folder.Path() / "gone"), Q(folder.Path() / "Record")},
      {"a folder not made yet: the one above it", notYet, QString(), Q(folder.Path() / "data")},
      {"nothing asked: home, not the working folder", FileDialogRequest{}, QString(), QDir::homePath()},
  };
  for (const Case& c : cases) {
    // Compared as the system writes names: Qt gives forward slashes on Windows too.
    EXPECT_EQ(QDir::toNativeSeparators(DialogStartFolder(c.Request, c.Last)).toStdString(),
              QDir::toNativeSeparators(c.Start).toStdString())
        << c.Name;
    EXPECT_NE(QDir::toNativeSeparators(DialogStartFolder(c.Request, c.Last)).toStdString(), working.string()) << c.Name;
  }
  // Put back before the temporary folder is destroyed: otherwise later tests would run in a folder
  // that no longer exists, and Windows would not let it be removed.
  std::filesystem::current_path(before);
}

// Answers the next modal file dialog: notes where it started, then cancels or chooses the file.
void AnswerFileDialog(std::vector<std::string>& started, const std::filesystem::path& choose) {
  // Must be called before SaveFile or OpenFile, which block: the zero timer fires once the
  // dialog's own event loop runs. The list is held by reference and has to outlive the timer,
  // while the path is copied because callers pass temporaries.
  QTimer::singleShot(0, [&started, choose] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    started.push_back(QDir::toNativeSeparators(dialog->directory().absolutePath()).toStdString());
    if (choose.empty()) return dialog->reject();
    dialog->selectFile(Q(choose));
    // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own handling of the chosen name still runs.
    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  });
}

TEST(QtPromptsTest, SaveAndOpenDialogsStartInTheRequestsFolderThenInTheLastOneUsed) {
  test::TempFolder folder;
  const std::filesystem::path record = folder.Path() / "Record";
  const std::filesystem::path other = folder.Path() / "other";
  std::filesystem::create_directories(record);
  std::filesystem::create_directories(other);
  QtPrompts prompts;
  FileDialogRequest request;
  request.FilterDescription = "CSV File";
  request.FilterPattern = "*.csv";
  request.DefaultExtension = "csv";
  request.InitialFolder = record.string();
  std::vector<std::string> started;
  AnswerFileDialog(started, {});
  EXPECT_EQ(prompts.SaveFile(request), std::nullopt);
  // plot.csv does not exist, which a save dialog allows. Accepting it makes "other" the last
  // folder used.
  AnswerFileDialog(started, other / "plot.csv");
  EXPECT_EQ(prompts.SaveFile(request), (other / "plot.csv").string());
  AnswerFileDialog(started, {});
  EXPECT_EQ(prompts.OpenFile(request), std::nullopt);
  // The first save starts in Record and is cancelled, so nothing is remembered and the second
  // starts in Record again. That one is accepted in "other", and the open dialog then starts
  // there, so saving and opening share the remembered folder.
  EXPECT_EQ(started, (std::vector<std::string>{record.string(), record.string(), other.string()}));
}

// Standard buttons speak Japanese once the toolkit's translations are installed.
TEST(QtPromptsTest, TheToolkitsOwnTextsAreJapanese) {
  // A new box is built on each call, so its button texts come from the translations installed at
  // that moment. The accessible name is read because the button's own text may hold an ampersand
  // for its shortcut key.
  auto buttonNames = [] {
    QMessageBox box(QMessageBox::Question, "ORB monitor", "?", QMessageBox::Save | QMessageBox::Cancel);
    std::vector<std::string> names;
    for (QAbstractButton* button : box.buttons()) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
      names.push_back(node == nullptr ? std::string() : node->text(QAccessible::Name).toStdString());
    }
    // The order of buttons in a box depends on the platform, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  // The English names are checked first, so the Japanese ones below can be put down to the
  // installation and not to the system's language.
  ASSERT_EQ(buttonNames(), (std::vector<std::string>{"Cancel", "Save"})) << "English before";
  ASSERT_TRUE(InstallToolkitJapanese()) << "qtbase_ja not found: is qt6-translations-l10n installed?";
  EXPECT_EQ(buttonNames(), (std::vector<std::string>{"キャンセル", "保存"}));
}

}  // namespace
}  // namespace orb
