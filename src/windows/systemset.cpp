/*
 * Builds the settings page and ties it to the program core, whose Setpoints is the one set that
 * the edits, the files and the write sequence's start all go through. ShowSetpoints copies the set
 * into the edits and TakeSetpoints copies it back; saving, writing and OK take first, so that what
 * was typed counts, while loading replaces the set and shows it. The connect pair sends commands
 * to the core and follows the core's latch through a callback. Other windows are only asked for by
 * signal.
 */
#include "windows/systemset.h"

#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/program_core.h"
#include "common/filewrite.h"
#include "common/prompts.h"

namespace orb {

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Save and load share this request, so both offer the same folder, filter and extension.
FileDialogRequest SetpointFileDialog(const std::filesystem::path& folder) {
  FileDialogRequest request;
  request.InitialFolder = PathToUtf8(folder);
  request.FilterDescription = "tvq setpoint File";
  request.FilterPattern = "*.orb";
  request.DefaultExtension = "orb";
  return request;
}

QLabel* Heading(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TSysSetForm::TSysSetForm(ProgramCore& core, Prompts& prompts, QWidget* parent)
    : QDialog(parent), core_(core), prompts_(prompts) {
  setObjectName("SysSetForm");
  setWindowTitle("System Setting");
  // The window is modeless, so the core's state can change while it is open; the latch callback
  // below keeps the pair in step.
  setModal(false);
  QFont windowFont("Tahoma");
  windowFont.setPixelSize(12);
  setFont(windowFont);

  // Port group.
  auto* portGroup = new QGroupBox(QString::fromUtf8("通信ポート設定"), this);
  auto* portLayout = new QVBoxLayout(portGroup);
  portLayout->addWidget(new QLabel(QString::fromUtf8("通信制御"), portGroup));
  SBConnection = new QToolButton(portGroup);
  SBConnection->setObjectName("SBConnection");
  SBConnection->setText(QString::fromUtf8("通信開始"));
  SBDisconnection = new QToolButton(portGroup);
  SBDisconnection->setObjectName("SBDisconnection");
  SBDisconnection->setText(QString::fromUtf8("通信クローズ"));
  // The group keeps one of the two buttons down. Checking one releases the other, so a single
  // change sends toggled from both, and the handler below acts on the one going down.
  auto* latch = new QButtonGroup(this);
  latch->setExclusive(true);
  for (QToolButton* b : {SBConnection, SBDisconnection}) {
    b->setCheckable(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    latch->addButton(b);
    portLayout->addWidget(b);
  }
  // Set before the signals are connected, so it runs no disconnect command. The first show
  // replaces it with the core's latch.
  SBDisconnection->setChecked(true);
  portLayout->addSpacing(8);
  portLayout->addWidget(new QLabel(QString::fromUtf8("通信管理"), portGroup));
  BBComShowStd = new QPushButton(QString::fromUtf8("通信状況の表示"), portGroup);
  BBComShowStd->setObjectName("BBComShowStd");
  BBComSetStd = new QPushButton(QString::fromUtf8("通信ポート設定..."), portGroup);
  BBComSetStd->setObjectName("BBComSetStd");
  portLayout->addWidget(BBComShowStd);
  portLayout->addWidget(BBComSetStd);
  portLayout->addStretch(1);

  // Setpoint group.
  auto* setGroup = new QGroupBox(QString::fromUtf8("初期設定（風向用）"), this);
  auto* grid = new QGridLayout(setGroup);
  auto edit = [&](const char* name) {
    auto* e = new QLineEdit(setGroup);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignRight);
    e->setFixedWidth(90);
    return e;
  };
  EATDif1 = edit("EATDif1");
  EATDif2 = edit("EATDif2");
  EORBDif1 = edit("EORBDif1");
  EORBDif2 = edit("EORBDif2");
  EBGCoef = edit("EBGCoef");
  EStdVolt = edit("EStdVolt");
  // The headings and the line helper advance this one counter together, so a new entry moves all
  // later ones down. The headings land in rows 0, 5 and 7, the edits in rows 1 to 4, 6 and 8.
  int row = 0;
  auto line = [&](const char* label, QLineEdit* e, const char* unit = nullptr) {
    auto* caption = new QLabel(QString::fromUtf8(label), setGroup);
    caption->setBuddy(e);
    e->setAccessibleName(QString::fromUtf8(label));
    grid->addWidget(caption, row, 1);
    grid->addWidget(e, row, 2);
    if (unit != nullptr) grid->addWidget(new QLabel(QString::fromUtf8(unit), setGroup), row, 3);
    ++row;
  };
  grid->addWidget(Heading("器差補正", setGroup), row++, 0, 1, 3);
  line("器差-気温1", EATDif1);
  line("器差-気温2", EATDif2);
  line("器差-黒球1", EORBDif1);
  line("器差-黒球2", EORBDif2);
  grid->addWidget(Heading("感度設定", setGroup), row++, 0, 1, 3);
  line("黒球係数", EBGCoef);
  grid->addWidget(Heading("システム設定値", setGroup), row++, 0, 1, 3);
  line("基準電圧", EStdVolt, "V");
  // Captions begin in column 1 while headings begin in column 0, so this width is the indent of
  // the captions under their heading.
  grid->setColumnMinimumWidth(0, 12);

  BBWrite = new QPushButton(QString::fromUtf8("　設定送出...."), this);
  BBWrite->setObjectName("BBWrite");
  BBSetpointSave = new QPushButton(QString::fromUtf8("設定保存..."), this);
  BBSetpointSave->setObjectName("BBSetpointSave");
  BBSetpointLoad = new QPushButton(QString::fromUtf8("設定読込..."), this);
  BBSetpointLoad->setObjectName("BBSetpointLoad");
  auto* fileButtons = new QHBoxLayout();
  for (QPushButton* b : {BBWrite, BBSetpointSave, BBSetpointLoad}) fileButtons->addWidget(b);

  auto* right = new QVBoxLayout();
  right->addWidget(setGroup);
  right->addLayout(fileButtons);
  auto* body = new QHBoxLayout();
  body->addWidget(portGroup);
  body->addLayout(right, 1);

  BBOK = new QPushButton("OK", this);
  BBOK->setObjectName("BBOK");
  BBOK->setDefault(true);  // Enter in any edit presses it
  BBCancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  BBCancel->setObjectName("BBCancel");
  EDataFolder = new QLineEdit(this);
  EDataFolder->setObjectName("EDataFolder");
  EDataFolder->setReadOnly(true);
  EDataFolder->setText(QDir::toNativeSeparators(QString::fromStdU16String(core_.ProgramFolder().u16string())));
  // A long path then shows its beginning rather than its end; the tooltip holds the whole of it.
  EDataFolder->setCursorPosition(0);
  EDataFolder->setToolTip(EDataFolder->text());
  EDataFolder->setAccessibleName(QString::fromUtf8("データフォルダー ") + EDataFolder->text());
  auto* folderCaption = new QLabel(QString::fromUtf8("データフォルダー"), this);
  folderCaption->setBuddy(EDataFolder);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(folderCaption);
  bottom->addWidget(EDataFolder, 1);
  bottom->addSpacing(12);
  bottom->addWidget(BBOK);
  bottom->addWidget(BBCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(bottom);

  // Buttons never take a default role of their own: Enter belongs to "OK".
  for (QPushButton* b : {BBComShowStd, BBComSetStd, BBWrite, BBSetpointSave, BBSetpointLoad, BBCancel}) {
    b->setAutoDefault(false);
  }
  // The pair acts when its latch moves, which a click, a key and an accessible Toggle all do. A
  // click on the button already down moves nothing (the pair is exclusive) and runs its command
  // again, as it always has: "通信開始" down after the stop button opens the port once more.
  for (QToolButton* b : {SBConnection, SBDisconnection}) {
    const auto command = [this, b] { b == SBConnection ? SBConnectionClick() : SBDisconnectionClick(); };
    // pressed comes before the click changes the latch, so this records the old state. On a button
    // that was up it is false: toggled runs the command and clicked adds nothing. On a button
    // already down it is true: no toggled comes, and clicked runs the command. Either way one
    // click gives one command.
    connect(b, &QToolButton::pressed, this, [this, b] { pressedWhileDown_ = b->isChecked(); });
    connect(b, &QToolButton::toggled, this, [command](bool down) {
      if (down) command();
    });
    connect(b, &QToolButton::clicked, this, [this, command] {
      if (pressedWhileDown_) command();
      pressedWhileDown_ = false;
    });
  }
  connect(BBComShowStd, &QPushButton::clicked, this, [this] { emit ConsoleRequested(); });
  connect(BBComSetStd, &QPushButton::clicked, this, [this] { emit PortSetupRequested(); });
  connect(BBWrite, &QPushButton::clicked, this, [this] { BBWriteClick(); });
  connect(BBSetpointSave, &QPushButton::clicked, this, [this] { BBSetpointSaveClick(); });
  connect(BBSetpointLoad, &QPushButton::clicked, this, [this] { BBSetpointLoadClick(); });
  connect(BBOK, &QPushButton::clicked, this, [this] { OKClick(); });
  // Typed text that was not taken is dropped, since the next show fills the edits from the core
  // again. Values already taken by a save or a write request stay in the core.
  connect(BBCancel, &QPushButton::clicked, this, [this] { reject(); });

  // The main window's start button connects through the core as well; the pair follows it.
  core_.ConnectionLatchChanged = [this] { ShowConnectionLatch(); };

  // The core's set is read from the base file as soon as the window is made, not when it is first
  // shown. The edits stay empty until showEvent fills them.
  LoadSetpointFile(core_.Setpoints, core_.BaseSetpointPath());
}

// The callback holds this window's pointer and the core lives on, so it has to be cleared here.
TSysSetForm::~TSysSetForm() { core_.ConnectionLatchChanged = nullptr; }

// The position in this array is the setpoint's index for SetpointText and TakeSetpointTexts:
// EATDif1 is 0, EStdVolt is 5. Changing the order would put values into the wrong setpoints
// without any error.
std::array<QLineEdit*, kSetpointCount> TSysSetForm::Edits() const {
  return {EATDif1, EATDif2, EORBDif1, EORBDif2, EBGCoef, EStdVolt};
}

void TSysSetForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A restore from minimised is not a new visit: what was typed stays.
  if (!event->spontaneous()) ShowSetpoints();
  // The latch is shown on a restore as well, because it mirrors the core and holds nothing the
  // user typed.
  ShowConnectionLatch();
}

void TSysSetForm::ShowConnectionLatch() {
  // Showing the core's latch is no command: its toggle must not run one.
  const QSignalBlocker connection(SBConnection);
  // Both buttons need blocking, since checking one also unchecks the other. Without it, showing a
  // latch set by the core would toggle a button, and that would send the command to the core a
  // second time. The blocks end with this method.
  const QSignalBlocker disconnection(SBDisconnection);
  (core_.ConnectionLatched() ? SBConnection : SBDisconnection)->setChecked(true);
}

// Overwrites whatever stands in the edits, so text that should count must go through TakeSetpoints
// before this.
void TSysSetForm::ShowSetpoints() {
  const auto edits = Edits();
  for (std::size_t i = 0; i < kSetpointCount; ++i) edits[i]->setText(FromUtf8(SetpointText(core_.Setpoints, i)));
}

// Gathers all the texts first and converts them in one call, so there is one warning however many
// of them fail.
void TSysSetForm::TakeSetpoints() {
  std::array<std::string, kSetpointCount> texts;
  const auto edits = Edits();
  for (std::size_t i = 0; i < kSetpointCount; ++i) texts[i] = edits[i]->text().toStdString();
  // The caller goes on after the warning as if nothing had happened.
  if (TakeSetpointTexts(core_.Setpoints, texts)) prompts_.Warning(kTakeWarning);
}

// Reached by way of toggled or clicked, so the button is already down by now. If the core then
// calls ConnectionLatchChanged, the pair is set to what the core says.
void TSysSetForm::SBConnectionClick() { core_.ConnectPort(); }

void TSysSetForm::SBDisconnectionClick() { core_.DisconnectPort(); }

void TSysSetForm::BBWriteClick() {
  // Taken before the connection is checked, so the typed values enter the core's set even when the
  // write window is not opened. No file is written here.
  TakeSetpoints();
  if (core_.Link.Connected()) {
    emit WriteWindowRequested();
  } else {
    prompts_.Information(kNotConnectedMessage);
  }
}

void TSysSetForm::BBSetpointSaveClick() {
  const std::optional<std::string> chosen = prompts_.SaveFile(SetpointFileDialog(core_.Records.RecordFolder()));
  // Cancelling the file choice leaves the core's set as it was, because the edits are taken only
  // after a file was chosen.
  if (!chosen) return;
  TakeSetpoints();
  // Writes the chosen file; the base file is left to OK unless it is the one chosen.
  SaveSetpointFile(core_.Setpoints, PathFromUtf8(*chosen));
}

void TSysSetForm::BBSetpointLoadClick() {
  const std::optional<std::string> chosen = prompts_.OpenFile(SetpointFileDialog(core_.Records.RecordFolder()));
  if (!chosen) return;
  // The loaded values go into the core's set at once, and closing with Cancel does not bring the
  // former ones back. This method writes no file, so the base file gets them when OK is pressed.
  LoadSetpointFile(core_.Setpoints, PathFromUtf8(*chosen));
  // Without this the edits would keep the old texts, and the next TakeSetpoints would put them
  // back over the loaded values.
  ShowSetpoints();
}

void TSysSetForm::OKClick() {
  // The edits must be taken before the save, which writes the core's set and not the edits. A
  // conversion warning does not stop the steps that follow.
  TakeSetpoints();
  SaveSetpointFile(core_.Setpoints, core_.BaseSetpointPath());
  // The journal gets an entry on every OK, whether or not a value differs from before.
  core_.Journal.Add(journal_kind::kSettingsChanged, "センサーの設定値を保存しました (System Setting)", {},
                    journal_source::kMainWindow);
  accept();
}

}  // namespace orb
