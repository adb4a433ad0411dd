#include "app/folder_lock.h"

#include <QString>

namespace orb {

DataFolderLock::DataFolderLock(const std::filesystem::path& folder) : folder_(folder) {
  lock_ = std::make_unique<QLockFile>(QString::fromStdU16String((folder / kLockFileName).u16string()));
  // A station runs for months: age alone never makes the lock stale, only a holder that is gone.
  lock_->setStaleLockTime(0);
}

DataFolderLock::Result DataFolderLock::Take() {
  if (lock_->tryLock(0)) return Result::Taken;
  const std::u8string text = folder_.u8string();
  const std::string folder(text.begin(), text.end());
  if (lock_->error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString host;
    QString application;
    std::string holder = "another orb-monitor";
    std::string boxHolder = "別の orb-monitor";
    if (lock_->getLockInfo(&pid, &host, &application)) {
      holder += " (process " + std::to_string(pid) + " on " + host.toStdString() + ")";
      boxHolder += "（" + host.toStdString() + " のプロセス " + std::to_string(pid) + "）";
    }
    line_ = "the data folder " + folder + " is in use by " + holder +
            "; one program per data folder: give each sensor its own --data-dir";
    box_ = "データフォルダー " + folder + " は" + boxHolder +
           "が使用中です。\n1つのデータフォルダーで動かせるプログラムは1つだけです。センサーごとに --data-dir "
           "で別のフォルダーを指定してください。";
    return Result::InUse;
  }
  const std::string reason = lock_->error() == QLockFile::PermissionError ? "permission denied" : "unknown error";
  line_ = std::string("cannot make the lock file ") + kLockFileName + " in the data folder " + folder + ": " + reason;
  box_ = "データフォルダー " + folder + " にロックファイルを作れません: " + reason;
  return Result::Failed;
}

}  // namespace orb
