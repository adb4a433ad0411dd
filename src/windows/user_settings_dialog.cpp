/*
 * Fills a settings window from the ini file and hands the edited values back for saving or for a
 * trial connection. The constructor builds the widgets and registers each checked field and its
 * reason label in two maps, which ShowProblems later uses to place refusals. Fields() is the one
 * way back from widgets to settings, so OK and the broker test both work on what the screen shows.
 * The broker test runs on a worker thread and reports through a watcher on the dialog's thread;
 * the other hooks are called directly.
 */
#include "windows/user_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace orb {

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// Plain words that change (a test's result): selectable, and named by what they say.
QLabel* ResultText(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->hide();
  return label;
}

// A reason next to a field: the same, in red.
QLabel* ReasonText(QWidget* parent, const char* name) {
  QLabel* label = ResultText(parent, name);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(180, 0, 0));  // 6.3:1 on the dialog's light grey
  label->setPalette(p);
  return label;
}

}  // namespace

// An empty text hides the label, which is how callers clear an old message. Before the dialog is
// visible, as in the constructor, no growing is scheduled. The timer is tied to the dialog, so a
// pending call is dropped when the dialog is destroyed.
void TUserSettingsDialog::Say(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
  // A message of several lines grows the window instead of being cut off.
  // Once the layout has placed the words at their width (after the events now pending), the window
  // grows to the height they need rather than cutting them off.
  if (isVisible()) QTimer::singleShot(0, this, &TUserSettingsDialog::GrowToContents);
}

// The layout is brought up to date first, since the new text may not be counted yet. Wrapped
// labels make the needed height depend on the width. The window only grows: at a height of 600
// with 640 needed it becomes 640, with 580 needed it stays.
void TUserSettingsDialog::GrowToContents() {
  layout()->activate();
  const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
  if (height() < needed) resize(width(), needed);
}

// Opens the chooser where the field points now, or in the ini file's folder when the field is
// empty. With the ini in /data, a field holding certs/ca.pem starts in /data/certs; an absolute
// path starts in its own folder.
void TUserSettingsDialog::ChooseInto(QLineEdit* field, const QString& title) {
  const QDir dataFolder(iniPath_.parent_path());
  const QString current = field->text().trimmed();
  const QString start = current.isEmpty() ? dataFolder.path() : QFileInfo(dataFolder, current).path();
  const QString chosen = hooks_.ChooseFile ? hooks_.ChooseFile(title, start)
                                           : QFileDialog::getOpenFileName(this, title, start);
  if (chosen.isEmpty()) return;
  // With the ini in /data, /data/ca.pem becomes ca.pem, while /etc/ca.pem would become
  // ../etc/ca.pem and is kept in full. The absolute check covers Windows, where a file on another
  // drive has no relative path.
  const QString relative = dataFolder.relativeFilePath(chosen);
  field->setText(relative.startsWith("..") || QDir::isAbsolutePath(relative) ? QDir::toNativeSeparators(chosen)
                                                                              : QDir::toNativeSeparators(relative));
  field->setFocus();
}

// The widgets are built first, since the connections and the loading at the end use their
// pointers. Qt's parent links own them, so nothing here deletes them.
TUserSettingsDialog::TUserSettingsDialog(std::filesystem::path iniPath, std::string hostName,
                                         UserSettingsDialogHooks hooks, QWidget* parent)
    : QDialog(parent), iniPath_(std::move(iniPath)), hostName_(std::move(hostName)), hooks_(std::move(hooks)) {
  setObjectName("UserSettingsDialog");
  setWindowTitle(QString::fromUtf8("設定"));
  // Wide enough for the hints in the empty fields and a path.
  setMinimumWidth(560);
  // Filled in once here, so RunBrokerTest calls it without asking; the other hooks may stay empty
  // and are tested where they are used.
  if (!hooks_.TestBroker) {
    hooks_.TestBroker = [](const PublishSettings& s, const std::optional<std::string>& password) {
      return TestBrokerConnection(s, kBrokerTestTimeoutMs, password);
    };
  }
  auto* layout = new QVBoxLayout(this);

  // Each field with its label (the label's mnemonic reaches it) and its reason under it.
  const auto row = [this](QFormLayout* form, const char* caption, QWidget* field, const char* accessible,
                          std::optional<UserSettingsField> checked = std::nullopt, QWidget* shown = nullptr) {
    // Only a row given a settings key gets a reason label. shown is what stands in the form when
    // the field shares a box with its button; the mnemonic and the accessible name still go to the
    // field.
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setBuddy(field);
    field->setAccessibleName(QString::fromUtf8(accessible));
    form->addRow(label, shown != nullptr ? shown : field);
    if (checked) {
      QLabel* reason = ReasonText(this, "Reason");
      // Replaces the general name given just above: Station gets StationReason. The field's object
      // name must therefore be set before row is called, as edit does.
      reason->setObjectName(field->objectName() + "Reason");
      form->addRow(reason);
      // Both maps get the same key together, so ShowProblems finds the field for any reason label
      // it walks over.
      reasons_[*checked] = reason;
      fields_[*checked] = field;
    }
  };
  const auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  // A path field with its "参照..." button beside it.
  const auto withChooser = [this](QLineEdit* field, QPushButton*& button, const char* name, const char* accessible) {
    auto* box = new QWidget(this);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    field->setParent(box);
    boxLayout->addWidget(field, 1);
    button = new QPushButton(QString::fromUtf8("参照..."), box);
    button->setObjectName(name);
    button->setAccessibleName(QString::fromUtf8(accessible));
    // Push buttons in a dialog are auto-default unless told otherwise; turned off so that Enter in
    // a field means OK and not this button.
    button->setAutoDefault(false);
    boxLayout->addWidget(button);
    return box;
  };

  auto* station = new QGroupBox(QString::fromUtf8("観測点"), this);
  auto* stationForm = new QFormLayout(station);
  Station = edit("Station");
  Station->setPlaceholderText(QString::fromUtf8("空ならコンピューターの名前 (") + FromUtf8(hostName_) + ")");
  row(stationForm, "観測点名(&N):", Station, "観測点名", UserSettingsField::Station);
  HeatIndex = new QComboBox(this);
  HeatIndex->setObjectName("HeatIndex");
  // The order counts: index 0 is outdoor and 1 indoor, and both the loading below and Fields()
  // translate UseIndoor by that index.
  HeatIndex->addItems({QString::fromUtf8("WBGT(外)"), QString::fromUtf8("WBGT(内)")});
  row(stationForm, "暑さ指数の基準(&I):", HeatIndex, "暑さ指数の基準");
  SignboardTitle = edit("SignboardTitle");
  SignboardTitle->setPlaceholderText(QString::fromUtf8("空なら観測点名"));
  row(stationForm, "大型表示の表題(&B):", SignboardTitle, "大型表示の表題", UserSettingsField::SignboardTitle);
  layout->addWidget(station);

  auto* alarm = new QGroupBox(QString::fromUtf8("警報と記録"), this);
  auto* alarmLayout = new QVBoxLayout(alarm);
  auto* soundRow = new QHBoxLayout;
  Sound = new QCheckBox(QString::fromUtf8("警報音を鳴らす(&A)"), this);
  Sound->setObjectName("Sound");
  ToneTest = new QPushButton(QString::fromUtf8("音を試す(&T)"), this);
  ToneTest->setObjectName("ToneTest");
  ToneTest->setAutoDefault(false);
  soundRow->addWidget(Sound);
  soundRow->addWidget(ToneTest);
  soundRow->addStretch();
  alarmLayout->addLayout(soundRow);
  ToneResult = ResultText(this, "ToneResult");
  alarmLayout->addWidget(ToneResult);
  SecRec = new QCheckBox(QString::fromUtf8("毎秒の記録を残す (RT_yyyymmdd.csv)(&R)"), this);
  SecRec->setObjectName("SecRec");
  alarmLayout->addWidget(SecRec);
  layout->addWidget(alarm);

  auto* publish = new QGroupBox(QString::fromUtf8("事務所のブローカーへの MQTT 送信"), this);
  auto* publishForm = new QFormLayout(publish);
  PublishHost = edit("PublishHost");
  PublishHost->setPlaceholderText(QString::fromUtf8("空なら送信しない"));
  row(publishForm, "ホスト(&H):", PublishHost, "ブローカーのホスト", UserSettingsField::PublishHost);
  PublishPort = edit("PublishPort");
  PublishPort->setPlaceholderText(QString::fromUtf8("空なら 1883 (TLS なら 8883)"));
  row(publishForm, "ポート(&P):", PublishPort, "ブローカーのポート", UserSettingsField::PublishPort);
  PublishTls = new QCheckBox(QString::fromUtf8("TLS で暗号化し、証明書を確かめる(&L)"), this);
  PublishTls->setObjectName("PublishTls");
  publishForm->addRow(PublishTls);
  PublishCaFile = edit("PublishCaFile");
  PublishCaFile->setPlaceholderText(QString::fromUtf8("空ならシステムの認証局"));
  QWidget* caBox = withChooser(PublishCaFile, ChooseCaFile, "ChooseCaFile", "CA ファイルを選ぶ");
  row(publishForm, "CA ファイル(&C):", PublishCaFile, "CA ファイル", UserSettingsField::PublishCaFile, caBox);
  PublishUser = edit("PublishUser");
  row(publishForm, "ユーザー(&U):", PublishUser, "ユーザー", UserSettingsField::PublishUser);
  PublishPasswordFile = edit("PublishPasswordFile");
  QWidget* passwordBox =
      withChooser(PublishPasswordFile, ChoosePasswordFile, "ChoosePasswordFile", "パスワードファイルを選ぶ");
  row(publishForm, "パスワードファイル(&F):", PublishPasswordFile, "パスワードファイル",
      UserSettingsField::PublishPasswordFile, passwordBox);
  // Not part of UserSettings and never filled from the file: what is typed travels beside the
  // settings, to the saving or to the test.
  NewPassword = edit("NewPassword");
  NewPassword->setEchoMode(QLineEdit::Password);
  NewPassword->setPlaceholderText(QString::fromUtf8("空ならパスワードファイルはそのまま"));
  row(publishForm, "新しいパスワード(&W):", NewPassword, "パスワードファイルに書く新しいパスワード");
  PublishStation = edit("PublishStation");
  PublishStation->setPlaceholderText(QString::fromUtf8("空ならコンピューターの名前 (") + FromUtf8(hostName_) + ")");
  row(publishForm, "局名 (トピック)(&S):", PublishStation, "局名 (トピック)", UserSettingsField::PublishStation);
  BrokerTest = new QPushButton(QString::fromUtf8("接続テスト(&K)"), this);
  BrokerTest->setObjectName("BrokerTest");
  BrokerTest->setAutoDefault(false);
  publishForm->addRow(BrokerTest);
  BrokerResult = ResultText(this, "BrokerResult");
  publishForm->addRow(BrokerResult);
  PublishNote = new QLabel(QString::fromUtf8("MQTT 送信の設定は次回の起動から有効になります。"), this);
  PublishNote->setObjectName("PublishNote");
  PublishNote->setWordWrap(true);
  publishForm->addRow(PublishNote);
  layout->addWidget(publish);

  auto* portRow = new QHBoxLayout;
  PortSetup = new QPushButton(QString::fromUtf8("通信ポート(&O)..."), this);
  PortSetup->setObjectName("PortSetup");
  PortSetup->setAutoDefault(false);
  PortNote = ResultText(this, "PortNote");
  portRow->addWidget(PortSetup);
  portRow->addWidget(PortNote, 1);
  layout->addLayout(portRow);

  Problem = ReasonText(this, "Problem");
  layout->addWidget(Problem);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName("Buttons");
  layout->addWidget(Buttons);

  connect(Buttons, &QDialogButtonBox::accepted, this, &TUserSettingsDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ToneTest, &QPushButton::clicked, this, &TUserSettingsDialog::RunToneTest);
  connect(ChooseCaFile, &QPushButton::clicked, this,
          [this] { ChooseInto(PublishCaFile, QString::fromUtf8("ブローカーの証明書の CA ファイル")); });
  connect(ChoosePasswordFile, &QPushButton::clicked, this,
          [this] { ChooseInto(PublishPasswordFile, QString::fromUtf8("MQTT のパスワードファイル")); });
  connect(BrokerTest, &QPushButton::clicked, this, &TUserSettingsDialog::RunBrokerTest);
  connect(PortSetup, &QPushButton::clicked, this, [this] {
    if (hooks_.PortSetup) hooks_.PortSetup();
    ShowPortState();
  });

  // The fields from the file, as the program reads it.
  const UserSettings s = LoadUserSettings(iniPath_);
  // Each field set here is read back in Fields(), which starts from a fresh UserSettings; a
  // setting left out there would go to the saving with its default.
  Station->setText(FromUtf8(s.Station));
  HeatIndex->setCurrentIndex(s.UseIndoor ? 1 : 0);
  Sound->setChecked(s.Sound);
  SecRec->setChecked(s.SecRec);
  SignboardTitle->setText(FromUtf8(s.SignboardTitle));
  PublishHost->setText(FromUtf8(s.PublishHost));
  PublishPort->setText(FromUtf8(s.PublishPort));
  PublishTls->setChecked(s.PublishTls);
  PublishCaFile->setText(FromUtf8(s.PublishCaFile));
  PublishUser->setText(FromUtf8(s.PublishUser));
  PublishPasswordFile->setText(FromUtf8(s.PublishPasswordFile));
  PublishStation->setText(FromUtf8(s.PublishStation));
  ShowPortState();
}

// The watcher is a child and is still alive here, so its finished signal is cut off before the
// dialog goes. The worker's lambda holds copies of the hook, the settings and the password, and no
// pointer to the dialog.
TUserSettingsDialog::~TUserSettingsDialog() {
  // A test still waiting finishes on its worker thread; nobody is left to hear its result.
  if (brokerWatcher_ != nullptr) brokerWatcher_->disconnect(this);
}

// Texts are passed on as typed, neither trimmed nor parsed: a port of "abc" is still "abc" when
// the settings are checked.
UserSettings TUserSettingsDialog::Fields() const {
  UserSettings s;
  s.Station = ToUtf8(Station->text());
  s.UseIndoor = HeatIndex->currentIndex() == 1;
  s.Sound = Sound->isChecked();
  s.SecRec = SecRec->isChecked();
  s.SignboardTitle = ToUtf8(SignboardTitle->text());
  s.PublishHost = ToUtf8(PublishHost->text());
  s.PublishPort = ToUtf8(PublishPort->text());
  s.PublishTls = PublishTls->isChecked();
  s.PublishCaFile = ToUtf8(PublishCaFile->text());
  s.PublishUser = ToUtf8(PublishUser->text());
  s.PublishPasswordFile = ToUtf8(PublishPasswordFile->text());
  s.PublishStation = ToUtf8(PublishStation->text());
  return s;
}

bool TUserSettingsDialog::BrokerTestRunning() const { return brokerWatcher_ != nullptr && brokerWatcher_->isRunning(); }

// Walks all the reason labels, not just the refused ones, so reasons from an earlier try
// disappear. With two problems on the port and no error, the port's label gets two lines and the
// summary three: its heading and both reasons.
void TUserSettingsDialog::ShowProblems(const std::vector<UserSettingsProblem>& problems, const std::string& error) {
  QStringList all;
  for (auto& [field, label] : reasons_) {
    QString text;
    for (const UserSettingsProblem& p : problems) {
      if (p.Field == field) text += (text.isEmpty() ? "" : "\n") + FromUtf8(p.Reason);
    }
    Say(label, text);
    fields_.at(field)->setAccessibleDescription(text);
  }
  for (const UserSettingsProblem& p : problems) all << FromUtf8(p.Reason);
  if (!error.empty()) all << FromUtf8(error);
  if (!all.isEmpty()) all.prepend(QString::fromUtf8("保存していません:"));
  Say(Problem, all.join('\n'));
  // The first field refused gets the focus, so that the keyboard is where the reason is.
  for (const UserSettingsProblem& p : problems) {
    // at throws for a key that row did not register, so a field that a problem can name needs a
    // row with that key. An error without problems leaves the focus alone.
    fields_.at(p.Field)->setFocus();
    break;
  }
}

void TUserSettingsDialog::accept() {
  std::optional<std::string> password;
  if (!NewPassword->text().isEmpty()) password = ToUtf8(NewPassword->text());
  UserSettingsSaved saved;
  std::string note;
  if (hooks_.Save) {
    saved = hooks_.Save(Fields(), password, note);
  } else {
    saved = SaveUserSettings(iniPath_, Fields(), hostName_, password);
  }
  // Called before the result is looked at, so that a try that succeeds also removes the reasons of
  // the one before.
  ShowProblems(saved.Problems, saved.Error);
  if (!saved.Saved()) return;
  // Reached only when saved: the typed password does not stay for a second OK on the same dialog
  // object, while a refused try keeps it for correction.
  NewPassword->clear();
  restartNote_ = note;
  QDialog::accept();
}

void TUserSettingsDialog::RunToneTest() {
  const std::string problem = hooks_.PlayTone ? hooks_.PlayTone() : std::string("この画面からは音を出せません");
  Say(ToneResult, problem.empty() ? QString::fromUtf8("警報音を1回鳴らしました") : FromUtf8("音を出せません: " + problem));
}

void TUserSettingsDialog::RunBrokerTest() {
  // The method is public, so the disabled button alone would not keep a second test from replacing
  // the first one's future in the watcher.
  if (BrokerTestRunning()) return;
  // The values as they stand in the dialog, saved or not; a value the program would refuse is
  // said instead of being tried.
  std::optional<std::string> password;
  // A new password is tried without being written: the test never touches the files.
  if (!NewPassword->text().isEmpty()) password = ToUtf8(NewPassword->text());
  std::vector<UserSettingsProblem> problems = CheckUserSettings(Fields(), iniPath_, hostName_);
  // Station and signboard title play no part in a connection, and a typed password takes the place
  // of the password file: a problem with that file then no longer stops the test, while a refused
  // port does.
  std::erase_if(problems, [&](const UserSettingsProblem& p) {
    return p.Field == UserSettingsField::Station || p.Field == UserSettingsField::SignboardTitle ||
           (password && p.Field == UserSettingsField::PublishPasswordFile);
  });
  if (PublishHost->text().trimmed().isEmpty()) {
    Say(BrokerResult, QString::fromUtf8("ホストが空です: 送信先のブローカーを入れてください"));
    return;
  }
  if (!problems.empty()) {
    Say(BrokerResult, QString::fromUtf8("試せません: ") + FromUtf8(problems.front().Reason));
    return;
  }
  const PublishSettings settings = PublishSettingsOf(Fields(), iniPath_, hostName_);
  Say(BrokerResult, QString::fromUtf8("接続しています… (") + FromUtf8(settings.Host) + ':' +
                        QString::number(settings.Port) + ')');
  BrokerTest->setEnabled(false);
  // Made once and reused, so finished is connected once and each test reports once. The connection
  // comes before setFuture, so that even a quick test is heard. The lambda runs on the dialog's
  // thread, where widgets may be touched.
  if (brokerWatcher_ == nullptr) {
    brokerWatcher_ = new QFutureWatcher<BrokerCheckResult>(this);
    connect(brokerWatcher_, &QFutureWatcher<BrokerCheckResult>::finished, this, [this] {
      Say(BrokerResult, FromUtf8(brokerWatcher_->result().Words));
      BrokerTest->setEnabled(true);
    });
  }
  // Everything is captured by value: later edits in the fields, or the end of the dialog, do not
  // reach a running test.
  brokerWatcher_->setFuture(QtConcurrent::run([test = hooks_.TestBroker, settings, password] {
    return test(settings, password);
  }));
}

void TUserSettingsDialog::ShowPortState() {
  const bool busy = hooks_.PortBusy && hooks_.PortBusy();
  Say(PortNote, busy ? QString::fromUtf8("通信ポートは接続中は変更できません (データ収集を止めてから)") : QString());
}

// The constructor's answer may be old by the time the dialog is shown, or shown again, so the port
// is asked anew.
void TUserSettingsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowPortState();
}

}  // namespace orb
