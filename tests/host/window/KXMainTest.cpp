// The console window on a real server: its widgets as the operator sees them, and the actions
// driven through the widgets themselves (QT_QPA_PLATFORM=offscreen unless the run says otherwise).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KXAbout.h"
#include "KXMain.h"
#include "KXScriptRecorder.h"
#include "KXTestController.h"
#include "KXTestThreads.h"
#include "ServerController.h"
#include "SkTestClient.h"
#include "Unit1.h"
#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"

namespace {

// User-Agent value sent with each start request, and given to the sessions created directly on
// worker threads.
const char kChrome[] = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// Sessions get the demonstration's login form, so that a browser has something to open.
class WindowTest : public ::testing::Test {
protected:
  // Port 0 lets the socket layer pick a free port, which Port() reads back. Binding to the
  // loopback address makes the server reachable only from this machine.
  TKXTestControllerScope Scope{[](TKXTestController& C) {
    C.SetPort(0);
    C.SetBoundIP("127.0.0.1");
  }};
  // Read while the fixture is constructed, before SetUp replaces the main form, so TearDown can
  // put back whatever was set before this test.
  const TKXClassInfo* SavedMain = TKXAppForm::MainFormClass();
  TKXScriptRecorder Recorder;
  std::unique_ptr<TFormKXMain> Window;

  // Both registrations come before Open, so the window is built with the demonstration's main form
  // already set.
  void SetUp() override {
    KXRegisterDemoResources();
    TKXAppForm::SetAsMainForm<TKXForm1>();
    Open();
  }
  // A new window over the settings file ASettings (none: the first run).
  void Open(const char* ASettings = nullptr) {
    // The old window goes first and the file is then removed, so whatever it may write on closing
    // never reaches the new window. With ASettings null, the new window finds no file at all.
    if (Window) Window->close();
    Window.reset();
    const std::string File = Scope.AppFolder() + "/window.kxb";
    std::filesystem::remove(File);
    if (ASettings) std::ofstream(File) << ASettings;
    TKXConsoleOptions O;
    O.Host.Controller = &Scope.Controller();
    O.SettingsFile = File;
    O.Recorder = &Recorder;
    Window = std::make_unique<TFormKXMain>(O);
    Window->show();
    // ASSERT_TRUE in a void helper returns from Open only, so the calling test goes on after a
    // failed exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void TearDown() override {
    Window->close();
    Window.reset();
    TKXAppForm::SetMainFormClass(SavedMain);
  }

  // A missing widget is recorded by its name, but null is still returned to the caller.
  template <class T> T* Find(const char* AName) {
    T* W = Window->findChild<T*>(AName);
    EXPECT_NE(W, nullptr) << AName;
    return W;
  }
  uint16_t Port() { return static_cast<uint16_t>(Scope.Controller().Port()); }
  // One HTTP/1.0 GET of the start page with a browser User-Agent. The answer is discarded; only
  // the session it starts matters.
  static void StartSession(uint16_t APort) {
    SkRoundTrip(APort, "GET / HTTP/1.0\r\nUser-Agent: " + std::string(kChrome) + "\r\n\r\n");
  }
  // Lets the queued notifications of worker threads reach the window.
  bool WaitFor(const std::function<bool()>& ADone) {
    // Up to 500 waits of 10 ms, about five seconds. qWait runs the event loop, which is how queued
    // notifications arrive. The last check decides the result, so a condition met on the final
    // wait still counts.
    for (int I = 0; I < 500 && !ADone(); ++I) QTest::qWait(10);
    return ADone();
  }
  QStringList Entries(QMenu* AMenu) {
    QStringList R;
    // Separators are listed as "-" so that menu layouts compare as plain string lists.
    for (QAction* A : AMenu->actions()) R << (A->isSeparator() ? QString("-") : A->text());
    return R;
  }
};

}  // namespace

TEST_F(WindowTest, WidgetsAndCaptionsAreThoseOfTheConsole) {
  EXPECT_EQ(Window->windowTitle(), QCoreApplication::applicationName() + " Server");
  EXPECT_FALSE(Window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(Window->size(), QSize(358, 310));

  auto* Pages = Find<QTabWidget>("pctrlMain");
  ASSERT_EQ(Pages->count(), 2);
  EXPECT_EQ(Pages->tabText(0), "Server");
  EXPECT_EQ(Pages->tabText(1), "Log");
  EXPECT_EQ(Pages->currentWidget()->objectName(), "tabsLog") << "the Log page is active at start";
  EXPECT_TRUE(Find<QPlainTextEdit>("memoLog")->isReadOnly());
  EXPECT_TRUE(Find<QPlainTextEdit>("memoLog")->toPlainText().startsWith("Pellora Version: 10.0.0\n"));

  const struct {
    const char* Name;
    const char* Text;
    int Left, Top;
  } Labels[] = {{"lablTextSession", "Active Sessions: ", 0, 7}, {"lablSessions", "0", 108, 7},
                {"lablTextSent", "Sent: ", 162, 7},           {"lablData", "0 bytes", 198, 7},
                {"lablTextDevice", "Device Simulation ", 0, 40}, {"lablTextSpeed", "Speed Simulation", 0, 84},
                {"lablTextParams", "Runtime parameters", 0, 123}, {"FCustomSpeedLabel", "Custom speed (bps)", 4, 163}};
  for (const auto& L : Labels) {
    SCOPED_TRACE(L.Name);
    auto* Label = Find<QLabel>(L.Name);
    ASSERT_NE(Label, nullptr);
    EXPECT_EQ(Label->text(), L.Text);
    // Each label sits 5 pixels inside its page: lablSessions, with Left 108 and Top 7, is expected
    // at (113, 12).
    EXPECT_EQ(Label->pos(), QPoint(5 + L.Left, 5 + L.Top)) << "the page's 5-pixel border";
  }
  EXPECT_EQ(Find<QComboBox>("cboxSimulator")->geometry(), QRect(113, 41, 145, 21));
  EXPECT_EQ(Find<QComboBox>("cboxSpeed")->count(), 8);
  EXPECT_EQ(Find<QComboBox>("cboxSpeed")->itemText(7), "Custom...");
  EXPECT_EQ(Find<QComboBox>("cboxSimulator")->itemText(3), "Mobile (XHTML MP)");
  EXPECT_EQ(Find<QLineEdit>("editParams")->geometry(), QRect(113, 125, 208, 21));
  EXPECT_EQ(Find<QLineEdit>("FCustomSpeedEdit")->text(), "0");
  EXPECT_FALSE(Find<QLineEdit>("FCustomSpeedEdit")->isVisible());

  QStringList Bar;
  // Going through the widget of each action gives the order the operator sees, including the
  // spacer frames ToolButton4 and ToolButton7.
  for (QAction* A : Find<QToolBar>("tbarMain")->actions()) {
    QWidget* W = Find<QToolBar>("tbarMain")->widgetForAction(A);
    Bar << W->objectName();
  }
  EXPECT_EQ(Bar, QStringList({"butnExecute", "butnCopyLink", "butnResetSession", "ToolButton4", "butnDebugLog",
                              "butnUseSSL", "ToolButton7", "butnHelp"}));
  EXPECT_EQ(Find<QToolButton>("butnHelp")->toolTip(), "About Pellora");
  EXPECT_EQ(Find<QToolBar>("tbarMain")->iconSize(), QSize(16, 16)) << "small images at start";
  EXPECT_EQ(Find<QFrame>("ToolButton4")->width(), 4);

  QStringList Menus;
  for (QAction* A : Find<QMenuBar>("menuMain")->actions()) Menus << A->text();
  EXPECT_EQ(Menus, QStringList({"File", "Settings", "Tools", "Script Recorder"}));
  EXPECT_EQ(Entries(Find<QMenu>("File1")), QStringList({"Execute", "-", "Shutdown"}));
  EXPECT_EQ(Entries(Find<QMenu>("Settings1")),
            QStringList({"View", "-", "Debug Log", "Use SSL", "-", "Run Minimized", "Run in Tray icon", "-", "Browser"}));
  EXPECT_EQ(Entries(Find<QMenu>("View1")), QStringList({"Small Icons", "Large Icons"}));
  EXPECT_EQ(Entries(Find<QMenu>("Browser1")),
            QStringList({"Default", "-", "Internet Explorer", "FireFox", "Opera", "Mozilla", "Netscape"}));
  EXPECT_EQ(Entries(Find<QMenu>("ools1")), QStringList({"Copy Start URL", "-", "Reset Sessions", "Reset Sent data"}));
  EXPECT_EQ(Entries(Find<QMenu>("menuItemScriptRecorder")), QStringList({"Start", "Stop", "Save"}));
  EXPECT_EQ(Entries(Find<QMenu>("popupMain")),
            QStringList({QCoreApplication::applicationName(), "-", "Restore", "Shutdown"}));
  EXPECT_EQ(Find<QMenu>("popupMain")->defaultAction()->text(), "Restore");
  EXPECT_EQ(Window->Action(actnExecute)->shortcut(), QKeySequence("F9"));
  EXPECT_EQ(Window->Action(actnOpera)->shortcut(), QKeySequence("Ctrl+P"));

  // Both image lists hold 11 pictures. The first large one is checked at 24 by 24 and the last
  // small one at 16 by 16.
  for (const auto* List : {&Window->LargeImages(), &Window->SmallImages()}) {
    ASSERT_EQ(List->size(), 11u);
    for (const QPixmap& P : *List) EXPECT_FALSE(P.isNull()) << "every picture is compiled in";
  }
  EXPECT_EQ(Window->LargeImages()[0].size(), QSize(24, 24));
  EXPECT_EQ(Window->SmallImages()[10].size(), QSize(16, 16));
}

TEST_F(WindowTest, ServerPageRulesAndTheAboutBox) {
  auto* Speed = Find<QComboBox>("cboxSpeed");
  auto* Custom = Find<QLineEdit>("FCustomSpeedEdit");
  Find<QTabWidget>("pctrlMain")->setCurrentIndex(0);
  Custom->setText("abc");
  // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
  // emits it itself to run the window's handler.
  Speed->setCurrentIndex(7);
  emit Speed->activated(7);
  EXPECT_TRUE(Custom->isVisible());
  EXPECT_EQ(Window->Console().BitsPerSec(), 0) << "Custom... with \"abc\": unlimited";
  Custom->clear();
  // keyClicks types one character at a time into the cleared edit. The speed reaches the HTTP
  // module from the typing alone, with no further event.
  QTest::keyClicks(Custom, "50000");
  EXPECT_EQ(Window->Console().Server()->HTTPServerModule()->BitsPerSec(), 50000);
  // Index 5 hides the custom edit again and sets 384000 bits per second with the DEV_CABLE
  // picture.
  Speed->setCurrentIndex(5);
  emit Speed->activated(5);
  EXPECT_FALSE(Custom->isVisible());
  EXPECT_EQ(Find<QLabel>("imgSpeed")->property("picture").toString(), "DEV_CABLE");
  EXPECT_EQ(Window->Console().Server()->HTTPServerModule()->BitsPerSec(), 384000);

  auto* Device = Find<QComboBox>("cboxSimulator");
  Device->setCurrentIndex(1);
  emit Device->activated(1);
  EXPECT_TRUE(Window->Console().Server()->HTML32());
  EXPECT_TRUE(Find<QLabel>("imgDevice")->isVisible());
  EXPECT_EQ(Find<QLabel>("imgDevice")->size(), QSize(32, 32));
  QTest::keyClicks(Find<QLineEdit>("editParams"), "a=1");
  // Only the last 8 characters are compared: the URL is expected to end in /32/ for the HTML32
  // device, followed by the typed ?a=1.
  EXPECT_EQ(Window->Console().Server()->StartURL().substr(Window->Console().Server()->StartURL().size() - 8),
            "/32/?a=1");

  QTest::mouseClick(Find<QToolButton>("butnCopyLink"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), Window->Console().Server()->StartURL());

  Window->Action(actnOpera)->setEnabled(true);   // found or not, the marks follow the choice
  Window->Action(actnOpera)->trigger();
  EXPECT_TRUE(Window->Action(actnOpera)->isChecked());
  EXPECT_FALSE(Window->Action(actnBrowserDefault)->isChecked());
  // After the browser choice, the Execute action is expected to show large picture 6.
  EXPECT_EQ(Window->Action(actnExecute)->icon().pixmap(24).toImage(), Window->LargeImages()[6].toImage());

  // Large icons set the toolbar's icon size to 24 and widen the spacer ToolButton7 to 8 pixels.
  Window->Action(actnLargeIcons)->trigger();
  EXPECT_EQ(Find<QToolBar>("tbarMain")->iconSize(), QSize(24, 24));
  EXPECT_EQ(Find<QFrame>("ToolButton7")->width(), 8);
  EXPECT_TRUE(Window->Action(actnLargeIcons)->isChecked());
  EXPECT_FALSE(Window->Action(actnSmallIcons)->isChecked());

  QTest::mouseClick(Find<QToolButton>("butnHelp"), Qt::LeftButton);
  TFormKXAbout* About = Window->AboutBox();
  ASSERT_NE(About, nullptr);
  EXPECT_TRUE(About->isVisible());
  EXPECT_TRUE(About->isModal());
  EXPECT_EQ(About->windowTitle(), "About Pellora");
  EXPECT_EQ(About->size(), QSize(360, 270)) << "sized to its picture";
  EXPECT_EQ(About->findChild<QLabel*>("lablVersion")->text(), "Version 10.0.0");
  QTest::mouseClick(About->findChild<QLabel*>("lablNumber"), Qt::LeftButton);
  EXPECT_FALSE(About->isVisible()) << "a click on a label closes the box";
}

TEST_F(WindowTest, ResetSessionsClearsTheServersRealSessions) {
  // Three start requests. The label changes only through queued notifications, so WaitFor runs the
  // event loop until the label reads 3.
  for (int I = 0; I < 3; ++I) StartSession(Port());
  auto* Sessions = Find<QLabel>("lablSessions");
  EXPECT_TRUE(WaitFor([&] { return Sessions->text() == "3"; })) << Sessions->text().toStdString();
  EXPECT_NE(Find<QLabel>("lablData")->text(), "0 bytes");
  // The reset is checked right after the click, with no wait: the count and both labels are
  // already zero.
  QTest::mouseClick(Find<QToolButton>("butnResetSession"), Qt::LeftButton);
  EXPECT_EQ(Window->Console().Server()->Sessions().Count(), 0);
  EXPECT_EQ(Sessions->text(), "0");
  EXPECT_EQ(Find<QLabel>("lablData")->text(), "0 bytes");
  QTest::qWait(50);
  EXPECT_EQ(Sessions->text(), "0") << "the queued changes of the reset agree";
}

TEST_F(WindowTest, AThousandSessionsStartingAndEndingOnOtherThreadsLoseNoCount) {
  // 4 threads of 250 sessions each make the 1000 the label must reach.
  constexpr int kThreads = 4, kEach = 250;
  // The window thread takes notifications meanwhile.
  auto OnThreads = [](const std::function<void(int)>& AWork) { KXRunOnThreads(kThreads, AWork, [] { QTest::qWait(1); }); };
  TKXSessions& Registry = Window->Console().Server()->Sessions();
  // One ID list per thread, each filled only by its own thread, so no lock is needed. The same
  // lists drive the terminations later.
  std::vector<std::vector<std::string>> IDs(kThreads);
  OnThreads([&](int T) {
    for (int I = 0; I < kEach; ++I) {
      // Only the session's AppID is kept from the handle, which goes out of scope at the end of
      // each iteration.
      const TKXSessionHandle H = Registry.AddSessionAndLock(std::make_unique<TKXApplication>(
          Scope.Controller(), TKXBrowserType{brChrome, brsNone}, kChrome, "127.0.0.1", "", "", "", TSkStringList(), ""));
      IDs[static_cast<size_t>(T)].push_back(H->AppID());
    }
  });
  auto* Sessions = Find<QLabel>("lablSessions");
  EXPECT_TRUE(WaitFor([&] { return Sessions->text() == "1000"; })) << Sessions->text().toStdString();
  OnThreads([&](int T) {
    // Each thread terminates the 250 IDs that the thread with the same index created.
    for (const std::string& ID : IDs[static_cast<size_t>(T)]) Registry.Terminate(ID);
  });
  EXPECT_TRUE(WaitFor([&] { return Sessions->text() == "0"; })) << Sessions->text().toStdString();
  // The console's count and the server's own count must both reach zero, not only the label.
  EXPECT_EQ(Window->Console().SessionCount(), 0);
  EXPECT_EQ(Window->Console().Server()->ActiveSessions(), 0);
  // A short wait after reaching zero catches any late notification that would bring the label back
  // up.
  QTest::qWait(50);
  EXPECT_EQ(Sessions->text(), "0");
}

TEST_F(WindowTest, DebugLogOnGivesOneBytesLinePerResponse) {
  auto* Memo = Find<QPlainTextEdit>("memoLog");
  // Counts the occurrences of " Bytes: " in the whole log text.
  auto BytesLines = [&] { return Memo->toPlainText().count(" Bytes: "); };
  // A request sent before the debug log is on shows that no bytes line is logged while it is off.
  SkRoundTrip(Port(), "GET /favicon.ico HTTP/1.0\r\n\r\n");
  QTest::qWait(100);
  EXPECT_EQ(BytesLines(), 0) << "debug log off";
  // The toolbar button alone turns debug logging on, as its checked action shows.
  QTest::mouseClick(Find<QToolButton>("butnDebugLog"), Qt::LeftButton);
  EXPECT_TRUE(Window->Action(actnDebug)->isChecked());
  constexpr int kRequests = 5;
  for (int I = 0; I < kRequests; ++I) SkRoundTrip(Port(), "GET /favicon.ico HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(WaitFor([&] { return BytesLines() >= kRequests; }));
  // Once the five lines are in, 50 ms more must add none, so each response gives exactly one line.
  QTest::qWait(50);
  EXPECT_EQ(BytesLines(), kRequests);
}

TEST_F(WindowTest, RecorderActionsFollowTheRecordingAndSaveWritesTheUnit) {
  // Start and Stop are enabled in turn: before recording only Start, during it only Stop.
  EXPECT_TRUE(Window->Action(actionStartRecording)->isEnabled());
  EXPECT_FALSE(Window->Action(actionStopRecording)->isEnabled());
  Window->Action(actionStartRecording)->trigger();
  EXPECT_TRUE(Recorder.IsRecording());
  EXPECT_FALSE(Window->Action(actionStartRecording)->isEnabled());
  EXPECT_TRUE(Window->Action(actionStopRecording)->isEnabled());
  Window->Action(actionStopRecording)->trigger();
  const std::string Path = Scope.AppFolder() + "/Saved.cpp";
  // ChooseRecordingFile supplies the save path without a file dialog.
  Window->ChooseRecordingFile = [&] { return Path; };
  Window->Action(actionSaveRecording)->trigger();
  EXPECT_TRUE(std::filesystem::exists(Path));

  // A path inside a folder that does not exist makes the save fail. The failure is shown in a
  // child named ErrorBox while the window stays open.
  Window->ChooseRecordingFile = [&] { return Scope.AppFolder() + "/missing/Saved.cpp"; };
  Window->Action(actionSaveRecording)->trigger();
  EXPECT_NE(Window->findChild<QWidget*>("ErrorBox"), nullptr) << "the error is shown; the window stays";
  EXPECT_TRUE(Window->isVisible());
}

TEST_F(WindowTest, TrayMinimiseAndRestore) {
  // Without a notification area the window gets no tray icon and says so in the log; minimising
  // then leaves it visible.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_EQ(Window->TrayIcon(), nullptr);
    EXPECT_TRUE(Find<QPlainTextEdit>("memoLog")->toPlainText().contains("No notification area on this desktop"));
    Window->showMinimized();
    QTest::qWait(20);
    EXPECT_TRUE(Window->isVisible()) << "without a tray the window just minimises";
    Window->Restore();
    EXPECT_FALSE(Window->isMinimized());
    return;
  }
  ASSERT_NE(Window->TrayIcon(), nullptr) << "a first run shows the tray icon";
  Window->showMinimized();
  // With a tray icon, minimising hides the window, and a double click on the icon shows it again.
  EXPECT_TRUE(WaitFor([&] { return !Window->isVisible(); })) << "minimised with a tray icon: only the icon remains";
  emit Window->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(Window->isVisible());
  // Turning Run in Tray off removes the icon.
  Window->Action(actnRunTray)->trigger();
  EXPECT_EQ(Window->TrayIcon(), nullptr);
}

TEST_F(WindowTest, SettingsShowInTheListsAndRunMinimizedStartsMinimised) {
  // The window reads these settings when it is built. RunMinimized makes it start minimised,
  // HTML32 with WML is expected to select "Mobile (WML)", and SpeedLimit 50000 is expected to
  // select "Custom..." with 50000 in the edit.
  Open("[Main]\nRunMinimized=1\nRunInTray=0\nHTML32=1\nWML=1\n[HTTP]\nSpeedLimit=50000\n");
  EXPECT_TRUE(WaitFor([&] { return Window->isMinimized(); }));
  EXPECT_TRUE(Window->Action(actnRunMinimized)->isChecked());
  EXPECT_FALSE(Window->Action(actnRunTray)->isChecked());
  EXPECT_EQ(Window->TrayIcon(), nullptr);
  EXPECT_EQ(Find<QComboBox>("cboxSimulator")->currentText(), "Mobile (WML)");
  EXPECT_EQ(Find<QLabel>("imgDevice")->property("picture").toString(), "PHONE");
  EXPECT_EQ(Find<QComboBox>("cboxSpeed")->currentText(), "Custom...");
  EXPECT_EQ(Find<QLineEdit>("FCustomSpeedEdit")->text(), "50000");
  // isHidden checks only whether the edit itself was hidden, apart from the minimised state of its
  // window.
  EXPECT_FALSE(Find<QLineEdit>("FCustomSpeedEdit")->isHidden());
  Window->Restore();
  EXPECT_FALSE(Window->isMinimized());
  EXPECT_TRUE(Window->isVisible());
}

// The real window under a real X server (xvfb-run), with a browser's session counted.
TEST_F(WindowTest, ScreenshotOfTheServerPageWithALiveSession) {
  const char* Artifacts = std::getenv("KX_WINDOW_ARTIFACTS");
  // Skipped unless Qt runs on the xcb platform and KX_WINDOW_ARTIFACTS names a folder for the
  // picture.
  if (QGuiApplication::platformName() != "xcb" || !Artifacts) GTEST_SKIP() << "needs an X server (see CTest)";
  const char* Chromium = std::getenv("KX_CHROMIUM");
  // KX_CHROMIUM overrides the browser path when it is set and not empty.
  const std::string Browser = Chromium && *Chromium ? Chromium : "/usr/bin/chromium";
  ASSERT_TRUE(std::filesystem::exists(Browser)) << Browser;
  // A profile folder inside the test's application folder keeps the headless run away from any
  // existing browser profile.
  std::filesystem::path Profile = std::filesystem::path(Scope.AppFolder()) / "chromium-profile";
  const std::string URL = Window->Console().Server()->StartURL();
  std::atomic<bool> BrowserDone{false};
  // std::system blocks until the browser exits, so it runs on its own thread. This thread keeps
  // the event loop turning so the session label can update.
  std::thread Visit([&] {
    const std::string Command = "'" + Browser + "' --headless --no-sandbox --disable-gpu --disable-quic " +
                                "--no-first-run --disable-background-networking --disable-component-update " +
                                "--disable-sync --user-data-dir='" + Profile.string() + "' --dump-dom '" + URL +
                                "' > /dev/null 2>&1";
    (void)std::system(Command.c_str());
    BrowserDone = true;
  });
  auto* Sessions = Find<QLabel>("lablSessions");
  // Counted is taken while the browser may still be running. The loop after it keeps processing
  // events until the thread has finished, so join does not block the window.
  const bool Counted = WaitFor([&] { return Sessions->text() == "1"; });
  while (!BrowserDone) QTest::qWait(20);
  Visit.join();
  ASSERT_TRUE(Counted) << Sessions->text().toStdString();
  Find<QTabWidget>("pctrlMain")->setCurrentIndex(0);
  // 200 ms lets the Server page repaint before the grab.
  QTest::qWait(200);
  std::filesystem::create_directories(Artifacts);
  // grabWindow(0, ...) captures that area of the whole screen, so using the frame geometry
  // includes the window decorations.
  const QPixmap Shot = Window->screen()->grabWindow(0, Window->frameGeometry().x(), Window->frameGeometry().y(),
                                                    Window->frameGeometry().width(), Window->frameGeometry().height());
  const QString File = QString::fromStdString(std::string(Artifacts) + "/console-window.png");
  ASSERT_TRUE(Shot.save(File)) << File.toStdString();
  std::printf("screenshot: %s\n", File.toStdString().c_str());
}
