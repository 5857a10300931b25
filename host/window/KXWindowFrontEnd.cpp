/*
 * Checks whether a display server answers before starting Qt, then runs the console's main window
 * in a QApplication. KXDisplayReachable honours QT_QPA_PLATFORM, tries X through an xcb connection
 * and Wayland through a socket connect, and switches Qt to Wayland when that is the display that
 * answered. KXRunConsoleWindow returns -1 with the reason in AWhyNot when no display answers.
 * Otherwise it builds the window, starts a thread that turns SIGINT or SIGTERM into a queued
 * close, and quits the application once the window emits Closed.
 */
#include "KXStartupCheck.h"
#include "KXWindowFrontEnd.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "KXMain.h"

namespace {

std::string Env(const char* AName) {
  const char* V = std::getenv(AName);
  return V ? V : "";
}

// A null display name makes xcb use DISPLAY; the result is true only for a connection made without
// error, which is dropped at once.
bool XDisplayAnswers() {
  int Screen = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &Screen);
  const bool Ok = C && xcb_connection_has_error(C) == 0;
  if (C) xcb_disconnect(C);
  return Ok;
}

bool WaylandAnswers() {
  std::string Path = Env("WAYLAND_DISPLAY");
  if (Path.empty()) return false;
  // A relative name lies in XDG_RUNTIME_DIR, e.g. "wayland-0" with "/run/user/1000" gives
  // "/run/user/1000/wayland-0".
  if (Path[0] != '/') Path = Env("XDG_RUNTIME_DIR") + "/" + Path;
  sockaddr_un A{};
  // The zeroed address keeps a terminating NUL only if the path is shorter than sun_path.
  if (Path.size() >= sizeof A.sun_path) return false;
  A.sun_family = AF_UNIX;
  std::memcpy(A.sun_path, Path.c_str(), Path.size());
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Ok = connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
  close(Fd);
  return Ok;
}

bool QtHasWayland() {
  const QDir Platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !Platforms.entryList({"libqwayland*.so"}, QDir::Files).isEmpty();
}

// Takes SIGINT and SIGTERM (blocked in every thread by the program entry) and closes the window
// on its own thread, as the terminal front-end stops on them.
class TStopSignals {
public:
  explicit TStopSignals(QWidget* AWindow) : FWindow(AWindow) {
    FThread = std::thread([this] {
      sigset_t Set;
      sigemptyset(&Set);
      sigaddset(&Set, SIGINT);
      sigaddset(&Set, SIGTERM);
      int Sig = 0;
      sigwait(&Set, &Sig);
      // Set by the destructor before its own SIGTERM, so shutdown does not queue a close.
      if (FQuitting) return;
      // The close runs on the GUI thread; the QPointer copy is null if the window is gone by then.
      QMetaObject::invokeMethod(qApp, [W = FWindow] {
        if (W) W->close();
      }, Qt::QueuedConnection);
    });
  }
  ~TStopSignals() {
    FQuitting = true;
    pthread_kill(FThread.native_handle(), SIGTERM);   // directed at that thread: ends its sigwait
    FThread.join();
  }

private:
  QPointer<QWidget> FWindow;
  std::atomic<bool> FQuitting{false};
  std::thread FThread;
};

}  // namespace

bool KXDisplayReachable(std::string& AWhyNot) {
  AWhyNot.clear();
  const std::string Platform = Env("QT_QPA_PLATFORM");
  // a platform the operator chose that needs no display server (offscreen, vnc, ...) is theirs
  if (!Platform.empty() && Platform.rfind("xcb", 0) != 0 && Platform.rfind("wayland", 0) != 0) return true;
  const std::string X = Env("DISPLAY");
  // A failed X connection only records the reason, so Wayland is still tried.
  if (!X.empty() && Platform.rfind("wayland", 0) != 0) {
    if (XDisplayAnswers()) return true;
    AWhyNot = "cannot connect to the X display \"" + X + "\"";
  }
  if (!Env("WAYLAND_DISPLAY").empty() && Platform.rfind("xcb", 0) != 0) {
    if (!QtHasWayland()) {
      // An X failure reason, when present, is kept over this one.
      if (AWhyNot.empty()) AWhyNot = "no Wayland support in the window toolkit, and no X display";
    } else if (WaylandAnswers()) {
      // Overwrites the variable so that QApplication uses the Wayland display that answered.
      setenv("QT_QPA_PLATFORM", "wayland", 1);
      return true;
    } else {
      AWhyNot = "cannot connect to the Wayland display \"" + Env("WAYLAND_DISPLAY") + "\"";
    }
  }
  if (AWhyNot.empty()) AWhyNot = "no display";
  return false;
}

int KXRunConsoleWindow(int argc, char** argv, const TKXConsoleOptions& AOptions, std::string& AWhyNot) {
  // -1 tells an unreachable display apart from 1 (the window could not be built) and from exec's
  // result.
  if (!KXDisplayReachable(AWhyNot)) return -1;
  QApplication App(argc, argv);
  App.setWindowIcon(TFormKXMain::AppIcon());
  std::unique_ptr<TFormKXMain> Window;
  try {
    Window = std::make_unique<TFormKXMain>(AOptions);
  } catch (const std::exception& E) {
    KXReportStartupFaults({E.what()});
    return 1;
  }
  // Declared after Window, so its thread is joined before the window and the application are
  // destroyed.
  TStopSignals Signals(Window.get());
  // Queued, so quit runs only after the Closed emission has returned.
  QObject::connect(Window.get(), &TFormKXMain::Closed, &App, &QApplication::quit, Qt::QueuedConnection);
  Window->show();
  return App.exec();
}
