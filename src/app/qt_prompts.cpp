#include "app/qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace orb {

namespace {

QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString Filter(const FileDialogRequest& request) {
  return Text(request.FilterDescription) + " (" + Text(request.FilterPattern) + ")";
}

// Message boxes carry the program's name; the windows' own titles stay exactly as they are.
QString Caption() { return QStringLiteral("ORB monitor"); }

std::optional<std::string> RunDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(QApplication::activeWindow(), Text(request.Title));
  dialog.setAcceptMode(mode);
  dialog.setNameFilter(Filter(request));
  dialog.setDefaultSuffix(Text(request.DefaultExtension));
  if (mode == QFileDialog::AcceptOpen) dialog.setFileMode(QFileDialog::AnyFile);
  if (!request.InitialName.empty()) dialog.selectFile(Text(request.InitialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

void QtPrompts::Information(const std::string& text) {
  QMessageBox::information(QApplication::activeWindow(), Caption(), Text(text), QMessageBox::Ok);
}

void QtPrompts::Warning(const std::string& text) {
  QMessageBox::warning(QApplication::activeWindow(), Caption(), Text(text), QMessageBox::Ok);
}

void QtPrompts::Error(const std::string& text) {
  QMessageBox::critical(QApplication::activeWindow(), Caption(), Text(text), QMessageBox::Ok);
}

std::optional<std::string> QtPrompts::SaveFile(const FileDialogRequest& request) {
  return RunDialog(request, QFileDialog::AcceptSave);
}

std::optional<std::string> QtPrompts::OpenFile(const FileDialogRequest& request) {
  return RunDialog(request, QFileDialog::AcceptOpen);
}

}  // namespace orb
