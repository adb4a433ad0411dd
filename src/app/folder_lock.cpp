/*
 * Claims a data folder for one program through a QLockFile and words the refusal when that fails.
 * The constructor only sets up the lock; Take tries it and, unless it returns Taken, fills both
 * refusal texts, which are empty until then. The lock is released when the object is destroyed, so
 * the object must outlive all use of the folder.
 */
#include "app/folder_lock.h"

#include <QString>
#include <utility>

namespace orb {

DataFolderLock::DataFolderLock(const std::filesystem::path& folder, std::string program)
    : folder_(folder), program_(std::move(program)) {
  // Reads program_, because program has already been moved from.
  lock_ = std::make_unique<QLockFile>(QString::fromStdU16String((folder / (program_ + ".lock")).u16string()));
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
    std::string holder = "another " + program_;
    std::string boxHolder = "別の " + program_;
    // Without readable lock details the refusal still names the holder, just without process and
    // host.
    if (lock_->getLockInfo(&pid, &host, &application)) {
      holder += " (process " + std::to_string(pid) + " on " + host.toStdString() + ")";
      boxHolder += "（" + host.toStdString() + " のプロセス " + std::to_string(pid) + "）";
    }
    const bool station = program_ == "orb-monitor";
    line_ = "the data folder " + folder + " is in use by " + holder + "; one program per data folder: give each " +
            (station ? "sensor" : "one") + " its own --data-dir";
    box_ = "データフォルダー " + folder + " は" + boxHolder +
           "が使用中です。\n1つのデータフォルダーで動かせるプログラムは1つだけです。" + (station ? "センサー" : "プログラム") +
           "ごとに --data-dir で別のフォルダーを指定してください。";
    return Result::InUse;
  }
  // Every failure other than missing permission, such as a full disk, ends up as "unknown error".
  const std::string reason = lock_->error() == QLockFile::PermissionError ? "permission denied" : "unknown error";
  line_ = "cannot make the lock file " + program_ + ".lock in the data folder " + folder + ": " + reason;
  box_ = "データフォルダー " + folder + " にロックファイルを作れません: " + reason;
  return Result::Failed;
}

}  // namespace orb
