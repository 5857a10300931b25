/*
 * Tests TKXPathRouter::Parse, which splits a request path into a command, its upper-cased command
 * word, a file name and the remaining path, reading device prefixes, configured start and re-entry
 * words, session tracking, the sub-folder setting and page-mode form names from the controller it
 * is given. Each test gets its controller from a TKXTestControllerScope. Further tests check the
 * internet date formatter, the partial-redirect page and a component used to test whether a form
 * may be opened by its address.
 */
#include <gtest/gtest.h>

#include "core/KXClasses.h"
#include "core/KXComponent.h"
#include "server/KXMessagePages.h"
#include "server/KXPathRouter.h"
#include "server/KXServerControllerBase.h"
#include "KXTestController.h"

namespace {

// One row of the command table: the input path and the expected command, command word, file name
// and remaining path.
struct PathCase {
  const char* Name;
  const char* Path;
  TCmdCondition Command;
  const char* Word;
  const char* FileName;
  const char* Rest;
};

}  // namespace

TEST(ServerPath, CommandTable) {
  TKXTestControllerScope Scope;
  // Examples: "/CALLBACK/x/EXEC/4/sid" drops everything up to "EXEC/", giving file name "4" and
  // rest "sid"; under "/cache/" the whole remainder is both the file name and the rest.
  const PathCase Cases[] = {
      {"bare slash starts", "/", cmdStart, "", "", ""},
      {"exec", "/EXEC/5/abc", cmdExec, "EXEC", "5", "abc"},
      {"exec in lower case", "/exec/5/abc", cmdExec, "EXEC", "5", "abc"},
      {"update", "/UPDATE/3/sid", cmdUpdate, "UPDATE", "3", "sid"},
      {"upload", "/UPLOAD/3/sid", cmdUpload, "UPLOAD", "3", "sid"},
      {"resize", "/RESIZE/3/sid", cmdResize, "RESIZE", "3", "sid"},
      {"callback", "/CALLBACK/4/sid", cmdCallback, "CALLBACK", "4", "sid"},
      {"callback drops up to EXEC/", "/CALLBACK/x/EXEC/4/sid", cmdCallback, "CALLBACK", "4", "sid"},
      {"stop", "/STOP/sid/_s_.host/x", cmdStop, "STOP", "sid", "_s_.host/x"},
      {"cache keeps the whole rest", "/cache/user/sid/a.tmp", cmdCache, "CACHE", "user/sid/a.tmp", "user/sid/a.tmp"},
      {"gfx", "/gfx/a/b.gif", cmdGfx, "GFX", "a", "b.gif"},
      {"js", "/js/KXCommon.js_10.0.0", cmdJs, "JS", "KXCommon.js_10.0.0", ""},
      {"javascript", "/javascript/x.js", cmdJs, "JAVASCRIPT", "x.js", ""},
      {"files", "/files/a.txt", cmdFiles, "FILES", "a.txt", ""},
      {"files without sub-folders", "/files/sub/a.txt", cmdFiles, "FILES", "sub", "a.txt"},
      {"filesnc", "/filesnc/a.txt", cmdFilesNC, "FILESNC", "a.txt", ""},
      {"css", "/css/KXStyle.css", cmdCSS, "CSS", "KXStyle.css", ""},
      {"favicon", "/favicon.ico", cmdFavIcon, "FAVICON.ICO", "", ""},
      {"ping", "/PING", cmdPing, "PING", "", ""},
      {"unknown", "/NOPE/1", cmdUnknown, "NOPE", "1", ""},
      {"leading /../ is dropped", "/../EXEC/1/s", cmdExec, "EXEC", "1", "s"},
      {"call", "/CALL", cmdCall, "CALL", "", ""},
      {"rest equal to CALL", "/EXEC/call", cmdCall, "EXEC", "", ""},
  };
  for (const PathCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // An empty query and an empty field list, so only the path and the controller's settings
    // decide.
    const TKXParsedPath P = TKXPathRouter::Parse(C.Path, "", TSkStringList(), Scope.Controller());
    EXPECT_EQ(P.Command, C.Command);
    EXPECT_EQ(P.CommandWord, C.Word);
    EXPECT_EQ(P.FileName, C.FileName);
    // For the CALL command the remaining path is not compared.
    if (C.Command != cmdCall) {
      EXPECT_EQ(P.RemainingPath, C.Rest);
    }
  }
}

TEST(ServerPath, DevicePrefixes) {
  TKXTestControllerScope Scope;
  // "/32/", "/wml/" and "/XHTMLMP/" set their own flag and are stripped before the command is
  // read; the flags are independent.
  TKXParsedPath P = TKXPathRouter::Parse("/32/", "", TSkStringList(), Scope.Controller());
  EXPECT_TRUE(P.Prefix32);
  EXPECT_EQ(P.Command, cmdStart);
  P = TKXPathRouter::Parse("/wml/EXEC/1/s", "", TSkStringList(), Scope.Controller());
  EXPECT_TRUE(P.PrefixWML);
  EXPECT_EQ(P.Command, cmdExec);
  P = TKXPathRouter::Parse("/XHTMLMP/", "", TSkStringList(), Scope.Controller());
  EXPECT_TRUE(P.PrefixXHTMLMP);
  EXPECT_FALSE(P.Prefix32);
}

TEST(ServerPath, CallTakesTheQuery) {
  TKXTestControllerScope Scope;
  // For CALL the remaining path comes from the query with its first segment dropped: "x/5/sid"
  // gives "5/sid".
  const TKXParsedPath P = TKXPathRouter::Parse("/CALL", "x/5/sid", TSkStringList(), Scope.Controller());
  EXPECT_EQ(P.Command, cmdCall);
  EXPECT_EQ(P.RemainingPath, "5/sid");
  EXPECT_EQ(P.FileName, "");
}

TEST(ServerPath, ConfiguredWords) {
  TKXTestControllerScope Scope;
  TKXServerControllerBase& C = Scope.Controller();
  // Once a start word is set, a bare "/" no longer starts a session and only the word does, in any
  // case.
  C.SetStartCmd("go");
  EXPECT_EQ(TKXPathRouter::Parse("/", "", {}, C).Command, cmdUnknown);
  EXPECT_EQ(TKXPathRouter::Parse("/GO", "", {}, C).Command, cmdStart);
  C.SetStartCmd("");
  C.ReEntryOptions().Cmd = "again";
  EXPECT_EQ(TKXPathRouter::Parse("/AGAIN", "", {}, C).Command, cmdReentry);
  // Under hidden-field tracking the re-entry word is not recognised, but a session id among the
  // fields turns "/" into EXEC.
  C.SetSessionTrackingMethod(tmHidden);
  EXPECT_EQ(TKXPathRouter::Parse("/AGAIN", "", {}, C).Command, cmdUnknown);
  EXPECT_EQ(TKXPathRouter::Parse("/", "", TSkStringList{"KX_SessionID_=abc"}, C).Command, cmdExec);
  // With sub-folders allowed, the file name keeps its folder part instead of leaving it in the
  // rest.
  C.SetAllowSubFolders(true);
  EXPECT_EQ(TKXPathRouter::Parse("/files/sub/a.txt", "", {}, C).FileName, "sub/a.txt");
}

TEST(ServerDates, InternetFormHasNoLeadingZeroOnTheDay) {
  // The day has no leading zero; with false the value is printed as given, with a "+0000" zone.
  EXPECT_EQ(DateTimeToInternetStr(false, EncodeDateTime(2026, 12, 8, 9, 5, 3)), "Tue, 8 Dec 2026 09:05:03 +0000");
  // With true the value is taken as local time and shown in GMT, so the local form of the same
  // instant prints the same clock time.
  const TDateTime Local = UTCToLocal(EncodeDateTime(2026, 12, 8, 9, 5, 3));
  EXPECT_EQ(DateTimeToInternetStr(true, Local), "Tue, 8 Dec 2026 09:05:03 GMT");
}

TEST(ServerScripts, RedirectAsPartial) {
  EXPECT_EQ(TKXMessagePages::RedirectAsPartial("http://x/"),
            std::string("<html>\r\n<head>\r\n<script>\r\n") + kKXTopFunction +
                " KXTop().window.location.href = \"http://x/\";</script>\r\n</head></html>");
  EXPECT_EQ(std::string(kKXTopFunction).substr(0, 16), "function KXTop()");
}

namespace {

// A component whose AllowPageAccess starts from the static Default, so flipping Default changes
// Parse's verdict on "/KXPageProbe.html".
class TKXPageProbe : public TKXComponent {
public:
  explicit TKXPageProbe(TKXComponent* AOwner) : TKXComponent(AOwner) {}
  KX_DECLARE_CLASS_INFO
  bool AllowPageAccess() const { return FAllow; }
  void SetAllowPageAccess(bool V) { FAllow = V; }
  static inline bool Default = true;

private:
  // Copied from Default at construction, so the value in effect when an instance is made is the
  // one it keeps.
  bool FAllow = Default;
};

const TKXClassInfo& TKXPageProbe::StaticClassInfo() {
  using T = TKXPageProbe;
  // Exposes AllowPageAccess by name, which is how a property read by name finds it.
  static const TKXClassInfo Info = KXClass<T, TKXComponent>("TKXPageProbe")
      .Props({KXBoolProp("AllowPageAccess", &T::AllowPageAccess, &T::SetAllowPageAccess)});
  return Info;
}

}  // namespace

TEST(ServerPath, PageModeStartsASessionForAnAllowedForm) {
  TKXTestControllerScope Scope;
  KXRegisterClass<TKXPageProbe>();
  TKXParsedPath P = TKXPathRouter::Parse("/KXPageProbe.html", "", {}, Scope.Controller());
  // "/<name>.html" resolves to the class named with the "T" prefix and upper-cased,
  // "TKXPAGEPROBE"; ".IWP" works as well, in any case.
  EXPECT_EQ(P.Command, cmdStart);
  EXPECT_EQ(P.PageFormClass, "TKXPAGEPROBE");
  P = TKXPathRouter::Parse("/tkxpageprobe.IWP", "", {}, Scope.Controller());
  EXPECT_EQ(P.Command, cmdStart);
  // With page access denied the same address is unknown; Default is restored afterwards so later
  // parses are unaffected.
  TKXPageProbe::Default = false;
  P = TKXPathRouter::Parse("/KXPageProbe.html", "", {}, Scope.Controller());
  EXPECT_EQ(P.Command, cmdUnknown);
  TKXPageProbe::Default = true;
  EXPECT_EQ(TKXPathRouter::Parse("/NoSuchForm.html", "", {}, Scope.Controller()).Command, cmdUnknown);

  // Under cookie tracking a page-mode start becomes a re-entry flagged as page re-entry instead of
  // a start.
  Scope.Controller().SetSessionTrackingMethod(tmCookie);
  P = TKXPathRouter::Parse("/KXPageProbe.html", "", {}, Scope.Controller());
  EXPECT_EQ(P.Command, cmdReentry);
  EXPECT_TRUE(P.PageReEntry);
  // The probe's post comes back on the re-entry word; the operator's settings stay as configured.
  P = TKXPathRouter::Parse("/REENTRY", "", {}, Scope.Controller());
  EXPECT_EQ(P.Command, cmdReentry);
  EXPECT_TRUE(P.PageReEntry);
  EXPECT_EQ(Scope.Controller().ReEntryOptions().Cmd, "");
  EXPECT_FALSE(Scope.Controller().ReEntryOptions().AutoCreateSession);
}
