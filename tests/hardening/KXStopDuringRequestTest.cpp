// A stop while a handler runs on: the terminal host ends within its grace instead of waiting for
// the handler. The host runs in a child process, as a real one would, and gets SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "KXLiveServer.h"
#include "KXTerminalConsole.h"
#include "SkTestClient.h"

namespace {

// Every submission of its page takes ten seconds.
class TKXSlowForm : public TKXAppForm {
public:
  explicit TKXSlowForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void ExecuteForm() override { std::this_thread::sleep_for(std::chrono::seconds(10)); }
};

// Runs in the forked child and never returns. Stdout goes to the pipe so the parent can read the
// start address and the stop message. std::_Exit ends the child with the console's result without
// running atexit handlers or destructors in the forked copy.
[[noreturn]] void RunHost(int AOutput) {
  KXBlockStopSignals();
  ::dup2(AOutput, STDOUT_FILENO);
  TKXTestControllerScope Scope([](TKXTestController& C) {
    // Port 0 lets the kernel pick a free port. The parent learns it only from the "Start address"
    // line the console prints.
    C.SetPort(0);
    C.SetBoundIP("127.0.0.1");
  });
  // Every session's submission reaches TKXSlowForm, whose handler sleeps 10 s. That is far longer
  // than the 2 s grace and the 5 s bound checked in the test.
  TKXAppForm::SetAsMainForm<TKXSlowForm>();
  TKXConsoleOptions Options;
  Options.Host.Controller = &Scope.Controller();
  Options.Host.AppFolder = Scope.AppFolder();
  // Must match the "after 2000 ms" in the message the test looks for.
  Options.StopGraceMs = 2000;
  TKXTerminalConsole Terminal(std::cout);
  std::_Exit(Terminal.Run(Options));
}

// What the child wrote until AUntil matched, or 10 s passed.
std::string ReadUntil(int AInput, const std::regex& AUntil, std::smatch& AMatch, std::string& ASoFar) {
  // The 100 ms poll lets the deadline be checked even when the child writes nothing. A read of 0
  // (the child closed its end) or an error ends the loop. Output accumulates in ASoFar, so a later
  // call matches against everything seen so far, not only new text.
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::regex_search(ASoFar, AMatch, AUntil) && std::chrono::steady_clock::now() < End) {
    pollfd P{AInput, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    char Buffer[512];
    const ssize_t N = ::read(AInput, Buffer, sizeof Buffer);
    if (N <= 0) break;
    ASoFar.append(Buffer, static_cast<size_t>(N));
  }
  return ASoFar;
}

}  // namespace

// The function-local static registers the form's resource text and builds the class info once, on
// first use.
const TKXClassInfo& TKXSlowForm::StaticClassInfo() {
  static const TKXClassInfo Info = [] {
    KXRegisterResource("TKXSlowForm", "object SlowForm: TKXSlowForm\nend\n");
    return KXClass<TKXSlowForm, TKXAppForm>("TKXSlowForm");
  }();
  return Info;
}

TEST(KXStopDuringRequest, TheHostEndsWithinItsGraceWhileAHandlerRunsOn) {
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  // The child runs RunHost, which ends the process itself, so the child never reaches the parent's
  // code below.
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::close(Pipe[0]);
    RunHost(Pipe[1]);
  }
  ::close(Pipe[1]);
  // whatever fails below, the child goes
  struct TReaper {
    pid_t Pid;
    // kill fails once the child has already been reaped by the WNOHANG loop, so waitpid is called
    // only for a child still to be collected.
    ~TReaper() {
      if (::kill(Pid, SIGKILL) == 0) ::waitpid(Pid, nullptr, 0);
    }
  } Reaper{Child};
  const std::string Chrome = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/131.0.0.0 Safari/537.36\r\n";
  std::string Output;
  std::smatch M;
  ReadUntil(Pipe[0], std::regex("Start address: http://127\\.0\\.0\\.1:(\\d+)"), M, Output);
  ASSERT_FALSE(M.empty()) << Output;
  const uint16_t Port = static_cast<uint16_t>(std::stoi(M[1].str()));

  const std::string Start = SkRoundTrip(Port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Chrome + "\r\n");
  std::smatch Id;
  // The session id is the 28 lowercase letters or digits in the start page's hidden KX_SessionID_
  // field. It is needed to address the POST below.
  ASSERT_TRUE(std::regex_search(Start, Id, std::regex("KX_SessionID_\" value=\"([a-z0-9]{28})\""))) << Start;
  const std::string Body = "KX_width=800&KX_height=600";
  // The submission runs on its own thread so the main thread can send SIGTERM while the handler's
  // 10 s sleep holds the request.
  std::thread Slow([&] {
    SkRoundTrip(Port, "POST /EXEC/0/" + Id[1].str() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Chrome + "Content-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(Body.size()) +
                      "\r\n\r\n" + Body);
  });
  // Gives the request time to reach the handler before the stop signal is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the handler runs

  const auto Stop = std::chrono::steady_clock::now();
  ::kill(Child, SIGTERM);
  int Status = 0;
  pid_t Ended = 0;
  // Polls without blocking every 20 ms for up to 8 s. If the child is still alive then, Ended
  // stays 0 and the check below fails. The Reaper kills the child afterwards.
  while ((Ended = ::waitpid(Child, &Status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - Stop < std::chrono::seconds(8))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Stop).count();
  Slow.join();
  // Collects the stop message written before the child exited. The read returns 0 once the child's
  // end of the pipe is closed.
  ReadUntil(Pipe[0], std::regex("Stopped without waiting"), M, Output);
  ::close(Pipe[0]);
  std::printf("stopped %.2f s after SIGTERM while a handler ran\n", Seconds);
  EXPECT_EQ(Ended, Child) << Output;
  // Well under the handler's 10 s, so the host did not wait for it.
  EXPECT_LT(Seconds, 5.0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Output;
  EXPECT_NE(Output.find("Stopped without waiting for requests still running after 2000 ms."), std::string::npos)
      << Output;
}
