/*
 * Provides the Qt main window of the console. Menu and toolbar actions are built from the
 * console's action table and run through RunAction, which then refreshes every action's enabled,
 * checked and icon state. The Server page holds the device and speed lists, the parameters and
 * custom speed edits, and the session and byte counters. The Log page shows the log lines.
 * ConnectConsole routes the console's callbacks to these widgets. Notifications posted by worker
 * threads are drained on the GUI thread by a queued call and a 250 ms timer. The constructor
 * builds the widgets before FConsole.Open, so callbacks fired while opening find them, and shows
 * the restored settings afterwards.
 */
#include "KXMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "KXAbout.h"
#include "KXScriptRecorder.h"

namespace {

// Each image list holds this many pictures, index 0 to 10. An ImageIndex from the console must be
// below this, since UpdateActions indexes the lists without a check.
constexpr int kImageCount = 11;
// Index of the About picture in both image lists.
constexpr int kAboutImage = 5;
// Offset added to every absolute position on the Server page.
constexpr int kPageBorder = 5;
// Minimum height of a page label, even when its text needs less.
constexpr int kLabelHeight = 13;
const char kDefaultTitle[] = "Kexalo (Pellora) Server";
// Logged only once per window, guarded by FTrayMissingLogged.
const char kNoTray[] =
    "No notification area on this desktop: the window minimises instead of hiding behind a tray icon.";

QString Q(const std::string& AText) { return QString::fromStdString(AText); }
std::string S(const QString& AText) { return AText.toStdString(); }

// One entry of a menu: an action, or a separator with its name.
struct TMenuEntry {
  // A non-null name marks the entry as a separator, and Action is then ignored.
  const char* SeparatorName;   // set for a separator
  TKXConsoleAction Action;
};
// One past the last real action. It never indexes FActions, because Fill checks SeparatorName
// first.
constexpr TKXConsoleAction kNone = kKXConsoleActionCount;
TMenuEntry Sep(const char* AName) { return {AName, kNone}; }
TMenuEntry Item(TKXConsoleAction AAction) { return {nullptr, AAction}; }

}  // namespace

// The order of calls matters. The images come before UpdateActions uses them, FActions before the
// menus and toolbar index it, and the widgets before ConnectConsole and Open. ShowConsoleState
// runs only after Open has read the settings.
TFormKXMain::TFormKXMain(const TKXConsoleOptions& AOptions, QWidget* AParent)
    : QMainWindow(AParent), FConsole(AOptions) {
  setObjectName("FormKXMain");
  LoadImages();
  CreateActions();
  CreateMenus();
  // No maximise button, since the pages are laid out in fixed pixels.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(AppIcon());
  CreateToolBar();
  CreatePages();
  setMenuBar(menuMain);
  resize(358, 310);
  ConnectConsole();
  FConsole.Open();
  const QString Title = QCoreApplication::applicationName();
  // An empty application name falls back to kDefaultTitle. Otherwise the title is the name
  // followed by " Server".
  setWindowTitle(Title.isEmpty() ? QString(kDefaultTitle) : Title + " Server");
  PopupTitle->setText(Title);
  ShowConsoleState();
  // Centres the window on the available area of its screen. This is skipped if Qt reports no
  // screen.
  if (const QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
}

// Child widgets are deleted by QWidget's destructor, which runs after this body, so they still
// exist while the console closes here.
TFormKXMain::~TFormKXMain() {
  // the console goes first and tells nothing more to widgets that are about to go
  FConsole.OnLogLine = nullptr;
  FConsole.OnSessionsChanged = nullptr;
  FConsole.OnSentChanged = nullptr;
  FConsole.Close();
  // Deleting a null pointer does nothing, so this is harmless when no tray icon exists.
  FreeTrayIcon();
}

// Qt picks whichever of the two files best fits the size asked for.
QIcon TFormKXMain::AppIcon() {
  QIcon Icon(":/console/KX_ICON.png");
  Icon.addFile(":/console/KX_ICON_16.png");
  return Icon;
}

// ---------------------------------------------------------------------------------------------
// Construction

void TFormKXMain::LoadImages() {
  for (int I = 0; I < kImageCount; ++I) {
    ilstLarge.emplace_back(QString(":/console/LARGE_%1.png").arg(I));
    ilstSmall.emplace_back(QString(":/console/SMALL_%1.png").arg(I));
  }
}

void TFormKXMain::CreateActions() {
  // FActions is indexed by the numeric value of TKXConsoleAction. Each action's trigger calls
  // RunAction with its own Id.
  for (int A = 0; A < kKXConsoleActionCount; ++A) {
    const auto Id = static_cast<TKXConsoleAction>(A);
    const TKXConsoleActionInfo& Info = KXConsoleActionInfo(Id);
    auto* Action = new QAction(Info.Caption, this);
    Action->setObjectName(Info.Name);
    Action->setToolTip(Info.Hint);
    Action->setStatusTip(Info.Hint);
    Action->setCheckable(Info.Checkable);
    Action->setProperty("category", Info.Category);
    // An empty shortcut text leaves the action without a key.
    if (*Info.Shortcut) Action->setShortcut(QKeySequence(Info.Shortcut));
    connect(Action, &QAction::triggered, this, [this, Id] { RunAction(Id); });
    FActions[A] = Action;
  }
  // About and Restore are window-only actions, not console actions. They are kept outside
  // FActions, so UpdateActions never disables them.
  actnAbout = new QAction("About", this);
  actnAbout->setObjectName("actnAbout");
  actnAbout->setToolTip("About Pellora");
  connect(actnAbout, &QAction::triggered, this, &TFormKXMain::ShowAbout);
  Restore1 = new QAction("Restore", this);
  Restore1->setObjectName("Restore1");
  connect(Restore1, &QAction::triggered, this, &TFormKXMain::Restore);
}

void TFormKXMain::CreateMenus() {
  menuMain = new QMenuBar(this);
  menuMain->setObjectName("menuMain");
  auto Fill = [this](QMenu* AMenu, std::initializer_list<TMenuEntry> AEntries) {
    for (const TMenuEntry& E : AEntries) {
      if (E.SeparatorName)
        AMenu->addSeparator()->setObjectName(E.SeparatorName);
      else
        AMenu->addAction(FActions[E.Action]);
    }
  };
  // Menus get their title and parent here. A submenu is parented to Settings1 but shows up only
  // where addMenu inserts it.
  auto Menu = [this](QWidget* AParent, const char* AName, const char* ATitle) {
    auto* M = new QMenu(ATitle, AParent);
    M->setObjectName(AName);
    return M;
  };
  File1 = Menu(menuMain, "File1", "File");
  Fill(File1, {Item(actnExecute), Sep("N1"), Item(actnShutdown)});
  Settings1 = Menu(menuMain, "Settings1", "Settings");
  View1 = Menu(Settings1, "View1", "View");
  Fill(View1, {Item(actnSmallIcons), Item(actnLargeIcons)});
  Browser1 = Menu(Settings1, "Browser1", "Browser");
  Fill(Browser1, {Item(actnBrowserDefault), Sep("N7"), Item(actnIE), Item(actnFireFox), Item(actnOpera),
                  Item(actnMozilla), Item(actnNetscape)});
  // View1 goes first in Settings, then the separators and switches, and Browser1 last after N3.
  // The calls are ordered to give that layout.
  Settings1->addMenu(View1);
  Fill(Settings1, {Sep("N5"), Item(actnDebug), Item(actnUseSSL), Sep("N4"), Item(actnRunMinimized), Item(actnRunTray),
                   Sep("N3")});
  Settings1->addMenu(Browser1);
  ools1 = Menu(menuMain, "ools1", "Tools");
  Fill(ools1, {Item(actnCopyLink), Sep("N2"), Item(actnResetSessions), Item(actnResetBytes)});
  menuItemScriptRecorder = Menu(menuMain, "menuItemScriptRecorder", "Script Recorder");
  Fill(menuItemScriptRecorder, {Item(actionStartRecording), Item(actionStopRecording), Item(actionSaveRecording)});
  for (QMenu* M : {File1, Settings1, ools1, menuItemScriptRecorder}) menuMain->addMenu(M);

  // The tray icon's context menu. Restore is its default action, and the title entry shows the
  // application name.
  popupMain = Menu(this, "popupMain", "");
  PopupTitle = popupMain->addAction(QCoreApplication::applicationName());
  PopupTitle->setObjectName("PopupTitle");
  popupMain->addSeparator()->setObjectName("N6");
  popupMain->addAction(Restore1);
  popupMain->setDefaultAction(Restore1);
  popupMain->addAction(FActions[actnShutdown]);
}

void TFormKXMain::CreateToolBar() {
  tbarMain = new QToolBar(this);
  tbarMain->setObjectName("tbarMain");
  tbarMain->setMovable(false);
  tbarMain->setFloatable(false);
  tbarMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, tbarMain);
  // widgetForAction returns the QToolButton the toolbar made for the action. The returned pointers
  // are kept as members.
  auto Button = [this](QAction* AAction, const char* AName) {
    tbarMain->addAction(AAction);
    auto* B = qobject_cast<QToolButton*>(tbarMain->widgetForAction(AAction));
    B->setObjectName(AName);
    B->setAutoRaise(true);   // flat
    return B;
  };
  // Separators are sunken vertical frames, so ApplyToolBarLook can set their width.
  auto Separator = [this](const char* AName) {
    auto* Line = new QFrame(tbarMain);
    Line->setObjectName(AName);
    Line->setFrameShape(QFrame::VLine);
    Line->setFrameShadow(QFrame::Sunken);
    tbarMain->addWidget(Line);
    return Line;
  };
  butnExecute = Button(FActions[actnExecute], "butnExecute");
  butnCopyLink = Button(FActions[actnCopyLink], "butnCopyLink");
  butnResetSession = Button(FActions[actnResetSessions], "butnResetSession");
  ToolButton4 = Separator("ToolButton4");
  butnDebugLog = Button(FActions[actnDebug], "butnDebugLog");
  butnUseSSL = Button(FActions[actnUseSSL], "butnUseSSL");
  ToolButton7 = Separator("ToolButton7");
  butnHelp = Button(actnAbout, "butnHelp");
}

void TFormKXMain::CreatePages() {
  pctrlMain = new QTabWidget(this);
  pctrlMain->setObjectName("pctrlMain");
  setCentralWidget(pctrlMain);

  tabsServer = new QWidget;
  tabsServer->setObjectName("tabsServer");
  // The page is laid out in pixels for a small dialog font: with the desktop's usual one the
  // labels would run under the lists beside them.
  QFont PageFont = tabsServer->font();
  PageFont.setPixelSize(10);
  tabsServer->setFont(PageFont);
  // Positions are relative to kPageBorder. For example, "Sent: " at (162, 7) lands at (167, 12).
  auto Label = [this](const char* AName, const char* AText, int ALeft, int ATop) {
    auto* L = new QLabel(AText, tabsServer);
    L->setObjectName(AName);
    L->move(kPageBorder + ALeft, kPageBorder + ATop);
    L->adjustSize();   // the labels size themselves to their text
    L->resize(L->width(), std::max(L->height(), kLabelHeight));
    return L;
  };
  // A 32×32 placeholder that stays hidden until ShowPicture gives it a picture.
  auto Picture = [this](const char* AName, int ALeft, int ATop) {
    auto* P = new QLabel(tabsServer);
    P->setObjectName(AName);
    P->setGeometry(kPageBorder + ALeft, kPageBorder + ATop, 32, 32);
    P->hide();
    return P;
  };
  // Every list sits 108 pixels in and is 145×21. For example, cboxSimulator lands at (113, 41).
  auto List = [this](const char* AName, const std::vector<std::string>& AItems, int ATop) {
    auto* C = new QComboBox(tabsServer);
    C->setObjectName(AName);
    C->setEditable(false);
    for (const std::string& I : AItems) C->addItem(Q(I));
    C->setGeometry(kPageBorder + 108, kPageBorder + ATop, 145, 21);
    return C;
  };
  lablTextSession = Label("lablTextSession", "Active Sessions: ", 0, 7);
  lablSessions = Label("lablSessions", "0", 108, 7);
  lablTextSent = Label("lablTextSent", "Sent: ", 162, 7);
  lablData = Label("lablData", "0 bytes", 198, 7);
  lablTextDevice = Label("lablTextDevice", "Device Simulation ", 0, 40);
  cboxSimulator = List("cboxSimulator", TKXConsole::DeviceItems(), 36);
  imgDevice = Picture("imgDevice", 264, 27);
  lablTextSpeed = Label("lablTextSpeed", "Speed Simulation", 0, 84);
  cboxSpeed = List("cboxSpeed", TKXConsole::SpeedItems(), 81);
  imgSpeed = Picture("imgSpeed", 264, 71);
  lablTextParams = Label("lablTextParams", "Runtime parameters", 0, 123);
  editParams = new QLineEdit(tabsServer);
  editParams->setObjectName("editParams");
  editParams->setGeometry(kPageBorder + 108, kPageBorder + 120, 208, 21);
  // The custom speed label and edit stay hidden unless the custom speed item is chosen.
  FCustomSpeedLabel = Label("FCustomSpeedLabel", "Custom speed (bps)", 4, 163);
  FCustomSpeedLabel->hide();
  FCustomSpeedEdit = new QLineEdit("0", tabsServer);
  FCustomSpeedEdit->setObjectName("FCustomSpeedEdit");
  FCustomSpeedEdit->setGeometry(kPageBorder + 108, kPageBorder + 160, 150, 21);
  FCustomSpeedEdit->hide();
  setTabOrder(cboxSimulator, cboxSpeed);
  setTabOrder(cboxSpeed, editParams);

  tabsLog = new QWidget;
  tabsLog->setObjectName("tabsLog");
  memoLog = new QPlainTextEdit(tabsLog);
  memoLog->setObjectName("memoLog");
  memoLog->setReadOnly(true);
  memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Caps the log at the console's line limit, and Qt drops the oldest lines beyond it.
  memoLog->setMaximumBlockCount(static_cast<int>(FConsole.MaxLogLines()));
  auto* LogLayout = new QHBoxLayout(tabsLog);
  LogLayout->setContentsMargins(kPageBorder, kPageBorder, kPageBorder, kPageBorder);
  LogLayout->addWidget(memoLog);

  pctrlMain->addTab(tabsServer, "Server");
  pctrlMain->addTab(tabsLog, "Log");
  // The Log page is shown first. The clear comes after the tabs are added, so the log starts
  // empty.
  pctrlMain->setCurrentWidget(tabsLog);
  memoLog->clear();
}

void TFormKXMain::ConnectConsole() {
  TKXConsole& C = FConsole;
  // These callbacks touch widgets, so they are meant to run on the GUI thread through
  // ProcessNotifications.
  C.OnLogLine = [this](const std::string& ALine) { memoLog->appendPlainText(Q(ALine)); };
  C.OnSessionsChanged = [this](int32_t ACount) { lablSessions->setText(QString::asprintf("%d", ACount)); };
  C.OnSentChanged = [this](int32_t ATotal) { lablData->setText(Q(TKXConsole::FormatByteCount(ATotal))); };
  C.OnClose = [this] { close(); };
  C.OnMinimize = [this] { MinimizeRequested(); };
  C.OnTrayIcon = [this](bool AOn) { AOn ? CreateTrayIcon() : FreeTrayIcon(); };
  C.OnToolBarLook = [this](const TKXToolBarLook& ALook) { ApplyToolBarLook(ALook); };
  C.OnCopyToClipboard = [](const std::string& AURL) { QGuiApplication::clipboard()->setText(Q(AURL)); };
  // A set ChooseRecordingFile replaces the save dialog. An empty result means no file was chosen.
  C.OnChooseRecordingFile = [this] { return ChooseRecordingFile ? ChooseRecordingFile() : DefaultRecordingFile(); };
  // Worker threads post; the first post into an empty queue schedules one drain on this thread.
  C.OnNotificationsPosted = [this] {
    QMetaObject::invokeMethod(this, &TFormKXMain::DrainNotifications, Qt::QueuedConnection);
  };
  // the byte count of the last answers of a burst is not posted: a slow tick brings it up to date
  auto* Tick = new QTimer(this);
  connect(Tick, &QTimer::timeout, this, &TFormKXMain::DrainNotifications);
  Tick->start(250);

  // activated and textEdited fire only on user input, not on setCurrentIndex or setText.
  // ShowConsoleState can therefore fill the widgets without feeding the values back into the
  // console.
  connect(cboxSimulator, &QComboBox::activated, this, &TFormKXMain::DeviceChanged);
  connect(cboxSpeed, &QComboBox::activated, this, &TFormKXMain::SpeedChanged);
  connect(FCustomSpeedEdit, &QLineEdit::textEdited, this, [this](const QString& AText) {
    FConsole.SetCustomSpeed(S(AText));
  });
  connect(editParams, &QLineEdit::textEdited, this, [this](const QString& AText) { FConsole.SetParams(S(AText)); });
}

// The lists, edits and pictures from what the console read and applied.
void TFormKXMain::ShowConsoleState() {
  // The device picture follows the restored device item.
  cboxSimulator->setCurrentIndex(FConsole.DeviceItem());
  ShowPicture(imgDevice, TKXConsole::DevicePicture(FConsole.DeviceItem()));
  editParams->setText(Q(FConsole.Params()));
  const int Speed = FConsole.SpeedItem();
  cboxSpeed->setCurrentIndex(Speed);
  FCustomSpeedEdit->setText(Q(FConsole.CustomSpeedText()));
  // The custom speed edit and label are visible only when the restored speed item is the custom
  // one.
  FCustomSpeedEdit->setVisible(Speed == TKXConsole::kCustomSpeedItem);
  FCustomSpeedLabel->setVisible(Speed == TKXConsole::kCustomSpeedItem);
  ShowPicture(imgSpeed, TKXConsole::SpeedPicture(Speed));
  lablSessions->setText(QString::asprintf("%d", FConsole.SessionCount()));
  lablData->setText(Q(TKXConsole::FormatByteCount(FConsole.SentBytes())));
  // Ends by refreshing the action states so they match the restored settings.
  UpdateActions();
}

// ---------------------------------------------------------------------------------------------
// Actions and rules

void TFormKXMain::RunAction(TKXConsoleAction AAction) {
  // A failing action is reported in a box instead of escaping into Qt's event loop.
  try {
    FConsole.Execute(AAction);
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
  // An action can close the window, for example through OnClose. closeEvent then sets FClosed, and
  // the refresh is skipped.
  if (!FClosed) UpdateActions();
}

void TFormKXMain::ReportError(const std::string& AMessage) {
  Log(AMessage);
  // not modal to the point of blocking: the server goes on serving while the box is open
  auto* Box = new QMessageBox(QMessageBox::Warning, windowTitle(), Q(AMessage), QMessageBox::Ok, this);
  Box->setObjectName("ErrorBox");
  Box->setAttribute(Qt::WA_DeleteOnClose);
  Box->open();
}

void TFormKXMain::UpdateActions() {
  for (int A = 0; A < kKXConsoleActionCount; ++A) {
    const TKXConsoleActionState State = FConsole.ActionState(static_cast<TKXConsoleAction>(A));
    QAction* Action = FActions[A];
    Action->setEnabled(State.Enabled);
    if (Action->isCheckable()) Action->setChecked(State.Checked);
    // A negative ImageIndex leaves the action's current icon in place.
    if (State.ImageIndex >= 0) {
      QIcon Icon;
      Icon.addPixmap(ilstSmall[State.ImageIndex]);
      Icon.addPixmap(ilstLarge[State.ImageIndex]);
      Action->setIcon(Icon);
    }
  }
  // The About icon is rebuilt on every call from the same fixed image index.
  QIcon About;
  About.addPixmap(ilstSmall[kAboutImage]);
  About.addPixmap(ilstLarge[kAboutImage]);
  actnAbout->setIcon(About);
}

void TFormKXMain::ApplyToolBarLook(const TKXToolBarLook& ALook) {
  // Buttons are square, with both sides set to ButtonSize.
  tbarMain->setIconSize(QSize(ALook.ButtonSize, ALook.ButtonSize));
  for (QFrame* Separator : {ToolButton4, ToolButton7}) Separator->setFixedWidth(ALook.SeparatorWidth);
}

void TFormKXMain::ShowPicture(QLabel* AImage, const std::string& AName) {
  // Updates stay off while the pixmap, size and visibility change, and are turned back on at the
  // end.
  AImage->setUpdatesEnabled(false);
  // An empty name hides the picture. The "picture" property still records the name, including an
  // empty one.
  if (AName.empty()) {
    AImage->clear();
    AImage->hide();
  } else {
    const QPixmap Picture(Q(":/console/" + AName + ".png"));
    AImage->setPixmap(Picture);
    AImage->resize(Picture.size());   // sized to its picture
    AImage->show();
  }
  AImage->setProperty("picture", Q(AName));
  AImage->setUpdatesEnabled(true);
}

// The console applies the device choice and returns the name of the picture to show.
void TFormKXMain::DeviceChanged(int AItem) { ShowPicture(imgDevice, FConsole.SetDeviceItem(AItem)); }

void TFormKXMain::SpeedChanged(int AItem) {
  const bool Custom = AItem == TKXConsole::kCustomSpeedItem;
  FCustomSpeedLabel->setVisible(Custom);
  FCustomSpeedEdit->setVisible(Custom);
  // The current custom speed text goes along, so choosing the custom item applies the typed speed
  // at once.
  ShowPicture(imgSpeed, FConsole.SetSpeedItem(AItem, S(FCustomSpeedEdit->text())));
}

void TFormKXMain::ShowAbout() {
  // Created on first use with this window as parent, then reused. Qt deletes it with the window.
  if (!FAbout) FAbout = new TFormKXAbout(this);
  FAbout->Popup();
}

std::string TFormKXMain::DefaultRecordingFile() {
  QFileDialog Dialog(this, "Save recording");
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setNameFilter("C++ source files (*.cpp)");
  Dialog.setDefaultSuffix("cpp");
  Dialog.selectFile("KXTestUnit.cpp");
  // asking before an existing file is overwritten is the dialog's default
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return S(Dialog.selectedFiles().first());
}

// ---------------------------------------------------------------------------------------------
// Log and notifications

void TFormKXMain::Log(const std::string& AMsg) { FConsole.Log(AMsg); }

void TFormKXMain::LogBytes(int32_t ABytes) { FConsole.LogBytes(ABytes); }

// A zero wait handles only what is already queued and never blocks the GUI thread.
void TFormKXMain::DrainNotifications() { FConsole.ProcessNotifications(std::chrono::milliseconds(0)); }

// ---------------------------------------------------------------------------------------------
// Tray icon and window states

void TFormKXMain::CreateTrayIcon() {
  // Returns early if an icon already exists, so repeated tray-on calls create only one icon.
  if (FTrayIcon) return;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (!FTrayMissingLogged) Log(kNoTray);
    FTrayMissingLogged = true;
    return;
  }
  FTrayIcon = new QSystemTrayIcon(windowIcon(), this);
  FTrayIcon->setObjectName("FIconData");
  // The tooltip is capped at 127 characters of the application name.
  FTrayIcon->setToolTip(QCoreApplication::applicationName().left(127));
  FTrayIcon->setContextMenu(popupMain);   // the right button opens it at the cursor
  connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason AReason) {
    // Only a double-click restores the window. The right button opens popupMain through the
    // context menu.
    if (AReason == QSystemTrayIcon::DoubleClick) Restore();
  });
  FTrayIcon->show();
}

void TFormKXMain::FreeTrayIcon() {
  delete FTrayIcon;
  FTrayIcon = nullptr;
}

void TFormKXMain::Restore() {
  // Clears only the minimised bit. showNormal also shows a window that ApplyMinimizeRule hid.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  showNormal();
  activateWindow();
}

void TFormKXMain::MinimizeRequested() {
  // A window not yet shown cannot be minimised. The request is kept until showEvent.
  if (isVisible())
    showMinimized();
  else
    FMinimizeOnFirstShow = true;   // Run Minimized at start-up: minimised once the window is shown
}

// With Run in Tray icon on and a tray to go to, the window hides and only the icon remains.
void TFormKXMain::ApplyMinimizeRule() {
  // Without a tray icon, for example when the desktop has none, the window only stays minimised on
  // the task bar.
  if (FConsole.RunInTray() && FTrayIcon) hide();
}

void TFormKXMain::changeEvent(QEvent* AEvent) {
  QMainWindow::changeEvent(AEvent);
  // The hide is deferred until after the state change has been handled, and happens only if the
  // window is still minimised by then.
  if (AEvent->type() == QEvent::WindowStateChange && isMinimized())
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) ApplyMinimizeRule();
    });
}

void TFormKXMain::showEvent(QShowEvent* AEvent) {
  QMainWindow::showEvent(AEvent);
  if (!FMinimizeOnFirstShow) return;
  // The flag is cleared before minimising, so the show that showMinimized may cause does not
  // trigger this again.
  FMinimizeOnFirstShow = false;
  QTimer::singleShot(0, this, [this] {
    showMinimized();
    ApplyMinimizeRule();
  });
}

void TFormKXMain::closeEvent(QCloseEvent* AEvent) {
  // The listeners stop and the settings are written now, while the window still exists.
  FClosed = true;
  FConsole.Close();
  FreeTrayIcon();
  AEvent->accept();
  // Emitted after the console is closed and the event accepted.
  emit Closed();
}
