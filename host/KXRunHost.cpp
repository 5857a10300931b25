#include "KXRunHost.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "KXScriptRecorder.h"
#include "KXStartupCheck.h"
#include "KXTerminalConsole.h"

// What a server asks of the allocator, read by it before main (jemalloc reads this name; other
// allocators have no such setting). It lives with the program entry so that server executables
// have it and test programs keep the allocator's defaults. Purging runs in a thread of the
// allocator's own, and the per-thread caches are kept small: a connection's thread of its own
// (beyond the pool, or with --thread-pool=0) then neither fills and flushes a large cache nor,
// as it ends, hands pages back at the cost of flushing the other cores' address caches. Pooled
// threads keep their caches warm all the same.
extern "C" {
const char* malloc_conf = "background_thread:true,max_background_threads:1,tcache_nslots_small_max:32,tcache_nslots_large:4";
}

int KXRunHost(int argc, char** argv, const TKXWindowFrontEnd& AWindow) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  const TKXCommandLine Line = KXParseCommandLine(Args);
  if (Line.Help) {
    std::cout << KXCommandLineHelp();
    return 0;
  }
  if (!Line.Error.empty()) {
    std::cerr << Line.Error << "\n" << KXCommandLineHelp();
    return 2;
  }
  if (!Line.Options.AppFolder.empty()) {
    // the settings file and the controller's port.ini are looked for there
    std::error_code Ec;
    if (!std::filesystem::is_directory(Line.Options.AppFolder, Ec)) {
      std::cerr << "--app-folder: \"" << Line.Options.AppFolder << "\" is not a folder\n";
      return 2;
    }
  }
  // Before anything listens: a set-up mistake is the developer's to see, not a visitor's.
  KXRegisterFrameworkControls();
  const std::vector<std::string> Faults = KXCheckApplicationSetUp();
  if (!Faults.empty()) {
    KXReportStartupFaults(Faults, Line.Options.AppFolder);
    return 1;
  }
  KXBlockStopSignals();
  KXSetThreadStackSize(kKXThreadStackSize);
  // The console hands it to the server it starts, whose environment tells it of every request.
  TKXScriptRecorder Recorder;
  TKXConsoleOptions Options;
  Options.Host = Line.Options;
  Options.Recorder = &Recorder;
  int Rc = -1;
  const char* X = std::getenv("DISPLAY");
  const char* W = std::getenv("WAYLAND_DISPLAY");
  if (!Line.Headless && ((X && *X) || (W && *W))) {
    std::string WhyNot = "no window front-end in this build";
    if (AWindow) Rc = AWindow(argc, argv, Options, WhyNot);
    if (Rc < 0) std::cout << "Console window unavailable (" << WhyNot << "): running in the terminal." << std::endl;
  }
  if (Rc < 0) {
    TKXTerminalConsole Terminal(std::cout);
    Rc = Terminal.Run(Options);
  }
  return Rc;
}
