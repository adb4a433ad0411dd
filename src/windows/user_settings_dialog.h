#pragma once
// "設定": the settings a user changes (the station, the heat index, the alarm's sound, per-second
// records, the signboard's title and publishing to a site broker), with a test of the alarm's
// tone, a connection test of the broker and the way to the serial port setup. A thin window over
// core/user_settings: what to check, write and apply is decided there; whoever opens the dialog
// says how to save (with the program core), play the tone and open the port setup.
#include <QDialog>
#include <QFutureWatcher>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/user_settings.h"
#include "publish/broker_check.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orb {

// How long the connection test waits for the broker.
inline constexpr int kBrokerTestTimeoutMs = 8000;

struct UserSettingsDialogHooks {
  // Saves (and applies) the settings; restartNote gets what takes effect only at the next start.
  std::function<UserSettingsSaved(const UserSettings&, const std::optional<std::string>& newPassword,
                                  std::string& restartNote)>
      Save;
  // Plays the alarm's tone once; returns why it cannot, empty when it played.
  std::function<std::string()> PlayTone;
  // "通信ポート...": what the settings button did before (the console's port setup, its guard).
  std::function<void()> PortSetup;
  // Whether the port is open now (the port setup then refuses, as it always has).
  std::function<bool()> PortBusy;
  // The connection test; by default the client this build publishes with. Runs on a worker thread;
  // password is a new one typed in the dialog (else the password file's).
  std::function<BrokerCheckResult(const PublishSettings&, const std::optional<std::string>& password)> TestBroker;
  // "参照...": the file chosen (empty when none), starting in the given folder; by default the
  // standard open dialog.
  std::function<QString(const QString& title, const QString& folder)> ChooseFile;
};

class TUserSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // iniPath: BaseSetpoint.ini, read into the fields now. hostName: what an empty station means.
  TUserSettingsDialog(std::filesystem::path iniPath, std::string hostName, UserSettingsDialogHooks hooks,
                      QWidget* parent = nullptr);
  ~TUserSettingsDialog() override;

  // The fields as they stand.
  UserSettings Fields() const;
  // What the last saving OK said takes effect only at the next start; empty otherwise.
  const std::string& RestartNote() const { return restartNote_; }
  // Whether the connection test is still waiting for the broker.
  bool BrokerTestRunning() const;

  // OK: checks and saves; a refusal or a file that cannot be written keeps the dialog open with the
  // reasons shown, and nothing written.
  void accept() override;
  void RunBrokerTest();
  void RunToneTest();

  QLineEdit* Station = nullptr;
  QComboBox* HeatIndex = nullptr;
  QCheckBox* Sound = nullptr;
  QPushButton* ToneTest = nullptr;
  QLabel* ToneResult = nullptr;
  QCheckBox* SecRec = nullptr;
  QLineEdit* SignboardTitle = nullptr;
  QLineEdit* PublishHost = nullptr;
  QLineEdit* PublishPort = nullptr;
  QCheckBox* PublishTls = nullptr;
  QLineEdit* PublishCaFile = nullptr;
  QPushButton* ChooseCaFile = nullptr;
  QLineEdit* PublishUser = nullptr;
  QLineEdit* PublishPasswordFile = nullptr;
  QPushButton* ChoosePasswordFile = nullptr;
  QLineEdit* NewPassword = nullptr;
  QLineEdit* PublishStation = nullptr;
  QPushButton* BrokerTest = nullptr;
  QLabel* BrokerResult = nullptr;
  QLabel* PublishNote = nullptr;
  QPushButton* PortSetup = nullptr;
  QLabel* PortNote = nullptr;
  // Every reason the settings were not saved (besides the one next to each field).
  QLabel* Problem = nullptr;
  QDialogButtonBox* Buttons = nullptr;
  // The reason next to a field, hidden while there is none.
  QLabel* ReasonLabel(UserSettingsField field) const { return reasons_.at(field); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowProblems(const std::vector<UserSettingsProblem>& problems, const std::string& error);
  void ShowPortState();
  void Say(QLabel* label, const QString& text);
  void GrowToContents();
  // A file for a path field: written relative to the data folder when it lies within it, as the
  // settings file takes relative paths.
  void ChooseInto(QLineEdit* field, const QString& title);

  std::filesystem::path iniPath_;
  std::string hostName_;
  UserSettingsDialogHooks hooks_;
  std::map<UserSettingsField, QLabel*> reasons_;
  std::map<UserSettingsField, QWidget*> fields_;
  std::string restartNote_;
  QFutureWatcher<BrokerCheckResult>* brokerWatcher_ = nullptr;
};

}  // namespace orb
