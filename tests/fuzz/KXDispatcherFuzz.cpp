// libFuzzer target for the dispatcher's path grammar and everything a request reaches behind it,
// sessions included, over the demonstration's forms. The input is up to eight requests separated
// by NUL bytes; each is "METHOD target", header lines, an empty line and the body. "$S" and "$T"
// stand for the id and the track number of the newest live session, so a run can reach a
// session's forms; "$M" for many fields (names differing in case and number, some repeated),
// so the matching of fields to controls runs over posts near the fields cap. Every answer must
// have a status and header lines that do not split.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestFolders.h"
#include "KXTestWebRequest.h"
#include "ServerController.h"
#include "SkStrUtils.h"
#include "Unit1.h"

namespace {

std::string ManyFields() {
  std::string Fields;
  for (int I = 0; I < 990; ++I) {
    const std::string N = std::to_string(I % 400);
    Fields += (I % 3 == 0 ? "kxedit" : I % 3 == 1 ? "KXEDIT" : "f") + N + "=" + std::to_string(I) + "&";
  }
  return Fields;
}

std::string Substitute(std::string_view AText, TKXSessions& ASessions) {
  std::string S(AText);
  const auto Live = ASessions.Snapshot();
  const std::string ID = Live.empty() ? "none" : Live.back()->AppID();
  const std::string Track = Live.empty() ? "0" : std::to_string(Live.back()->TrackID());
  S = ReplaceAll(S, "$S", ID);
  S = ReplaceAll(S, "$T", Track);
  return S.find("$M") == std::string::npos ? S : ReplaceAll(S, "$M", ManyFields());
}

void RunOne(std::string_view AText, TKXTestControllerScope& AScope) {
  const std::string Text = Substitute(AText, AScope.Sessions());
  const size_t LineEnd = std::min(Text.find('\n'), Text.size());
  const std::string First = Text.substr(0, LineEnd);
  const size_t Blank = First.find(' ');
  std::string Target = Blank == std::string::npos ? First : First.substr(Blank + 1);
  const size_t Q = Target.find('?');
  TKXTestWebRequest Request(Blank == std::string::npos ? "GET" : First.substr(0, Blank), Target.substr(0, Q),
                            Q == std::string::npos ? "" : Target.substr(Q + 1));
  Request.SetHeader("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36");
  size_t Pos = LineEnd + 1;
  while (Pos < Text.size()) {
    const size_t End = std::min(Text.find('\n', Pos), Text.size());
    const std::string Line = Text.substr(Pos, End - Pos);
    Pos = End + 1;
    if (Line.empty()) break;
    const size_t Colon = Line.find(':');
    if (Colon != std::string::npos) Request.SetHeader(Line.substr(0, Colon), Trim(Line.substr(Colon + 1)));
  }
  if (Pos < Text.size()) Request.SetBody(Text.substr(Pos));
  TKXTestWebResponse Response(Request);
  AScope.Dispatch(Request, Response);
  if (Response.StatusCode() < 100 || Response.StatusCode() > 599) std::abort();
  for (const std::string& H : Response.SentHeaders())
    if (H.find_first_of("\r\n") != std::string::npos) std::abort();
  for (const std::string& C : Response.SentCookies())
    if (C.find_first_of("\r\n") != std::string::npos) std::abort();
}

struct TWorld {
  TKXTempFolder WorkFolder;   // uploads are saved in the current folder
  TKXTestControllerScope Scope;
  TWorld() {
    KXRegisterDemoResources();
    TKXAppForm::SetAsMainForm<TKXForm1>();
    if (chdir(WorkFolder.Path().c_str()) != 0) std::abort();
  }
  void Reset() {
    Scope.Sessions().Clear();
    std::error_code Ec;
    for (const auto& E : std::filesystem::directory_iterator(WorkFolder.Path(), Ec))
      std::filesystem::remove_all(E.path(), Ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static TWorld World;
  const std::string_view Input(reinterpret_cast<const char*>(AData), ASize);
  size_t Start = 0;
  for (int N = 0; N < 8 && Start <= Input.size(); ++N) {
    const size_t End = std::min(Input.find('\0', Start), Input.size());
    RunOne(Input.substr(Start, End - Start), World.Scope);
    Start = End + 1;
  }
  World.Reset();
  return 0;
}
