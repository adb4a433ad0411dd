#include "app/qt_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace orb {

namespace {

QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString Filter(const FileDialogRequest& request) {
  return Text(request.FilterDescription) + " (" + Text(request.FilterPattern) + ")";
}

// Message boxes carry the program's name; the windows' own titles stay exactly as they are.
QString Caption() { return QStringLiteral("ORB monitor"); }

}  // namespace

QString DialogStartFolder(const FileDialogRequest& request, const QString& lastFolder) {
  if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) return lastFolder;
  if (!request.InitialFolder.empty()) {
    // Record/ appears with the first row; before that the data folder holding it is the start.
    for (QDir folder(Text(request.InitialFolder)); ; ) {
      if (folder.exists()) return folder.absolutePath();
      if (!folder.cdUp()) break;
    }
  }
  return QDir::homePath();
}

std::optional<std::string> QtPrompts::Run(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(QApplication::activeWindow(), Text(request.Title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setNameFilter(Filter(request));
  dialog.setDefaultSuffix(Text(request.DefaultExtension));
  if (!save) dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDirectory(DialogStartFolder(request, lastFolder_));
  // A full name chosen before brings its own folder along.
  if (!request.InitialName.empty()) dialog.selectFile(Text(request.InitialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().first();
  lastFolder_ = QFileInfo(chosen).absolutePath();
  // The name as the system writes it (back slashes on Windows): it is shown to people.
  return QDir::toNativeSeparators(chosen).toStdString();
}

void QtPrompts::Information(const std::string& text) {
  QMessageBox::information(QApplication::activeWindow(), Caption(), Text(text), QMessageBox::Ok);
}

void QtPrompts::Warning(const std::string& text) {
  QMessageBox::warning(QApplication::activeWindow(), Caption(), Text(text), QMessageBox::Ok);
}

void QtPrompts::Error(const std::string& text) {
  QMessageBox::critical(QApplication::activeWindow(), Caption(), Text(text), QMessageBox::Ok);
}

std::optional<std::string> QtPrompts::SaveFile(const FileDialogRequest& request) { return Run(request, true); }

std::optional<std::string> QtPrompts::OpenFile(const FileDialogRequest& request) { return Run(request, false); }

bool InstallToolkitJapanese() {
  // Japanese whatever the locale says: every text of the program's own is Japanese too.
  // A program with Qt beside it (Windows) keeps the texts in its own folder; otherwise Qt's.
  const QString folders[] = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString& folder : folders) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"), folder) && QCoreApplication::installTranslator(translator)) {
      return true;
    }
    delete translator;
  }
  return false;
}

}  // namespace orb
