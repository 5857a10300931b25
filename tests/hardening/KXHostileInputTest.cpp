// Hostile input against the real server: names that try to leave their folder, line breaks meant
// to split an answer's header, session ids a client chose, and requests built to exhaust memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KXDemoBrowser.h"
#include "KXLiveServer.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "SkTestClient.h"

namespace fs = std::filesystem;

namespace {

const char kSecret[] = "TOPSECRET";
const char kLoginTitle[] = "<title>To jest test</title>";

// Ways to climb out of a folder, each to a file named secret.txt one level up or to /etc/passwd.
const char* const kClimbs[] = {
    "../secret.txt",           "..%2fsecret.txt",          "..%2Fsecret.txt",        "%2e%2e/secret.txt",
    "%2e%2e%2fsecret.txt",     ".%2e/secret.txt",          "%2e./secret.txt",        "..%252fsecret.txt",
    "..\\secret.txt",          "..%5csecret.txt",          "%2e%2e%5csecret.txt",    "....//secret.txt",
    "..;/secret.txt",          "./../secret.txt",          "sub/../../secret.txt",   "..%c0%afsecret.txt",
    "..%00/secret.txt",        "x%00/../../secret.txt",    "%u002e%u002e/secret.txt", "/../secret.txt",
    "//../secret.txt",         "..%2f..%2f..%2f..%2f..%2f..%2fetc%2fpasswd",          "../../../../../../../etc/passwd",
    "%2fetc%2fpasswd",         "/etc/passwd",              "\\etc\\passwd",          "..%5c..%5c..%5c..%5cetc%5cpasswd",
};
// Every place where a name from a request reaches the disk through the address.
const char* const kFolders[] = {"/files/", "/filesnc/", "/cache/", "/gfx/", "/js/", "/32/files/"};

void WriteFile(const std::string& APath, const std::string& AText) { std::ofstream(APath, std::ios::binary) << AText; }

// The lines of an answer's head.
std::vector<std::string> HeadLines(const std::string& AAnswer) {
  std::vector<std::string> Lines;
  const size_t End = AAnswer.find("\r\n\r\n");
  const std::string Head = AAnswer.substr(0, End);
  for (size_t P = 0; P <= Head.size();) {
    const size_t E = std::min(Head.find("\r\n", P), Head.size());
    Lines.push_back(Head.substr(P, E - P));
    P = E + 2;
  }
  return Lines;
}

}  // namespace

TEST(KXHostileInput, NamesNeverLeaveTheirFolder) {
  TKXLiveServer Server;
  // The files folder under AppFolder is what /files/ serves, as the first request below shows by
  // returning "public".
  fs::create_directories(Server.AppFolder() + "/Files");
  WriteFile(Server.AppFolder() + "/Files/public.txt", "public");
  WriteFile(Server.AppFolder() + "/secret.txt", kSecret);   // one level above the files folder
  WriteFile(Server.TempFolder() + "/secret.txt", kSecret);  // one level above the cache folder
  // Proves the served folder works, so a missing secret later means the climb was refused and not
  // that every request failed.
  ASSERT_NE(Server.Get("/files/public.txt").find("public"), std::string::npos);

  // Counts the requests the attack lambda actually sent: 6 folders × 27 climbs = 162 per run. The
  // lambda may run twice, because ExpectServedAsCalmDuring can retry, so the count can reach 324.
  // It is touched only on the attack thread and read after that thread is joined.
  int Attempts = 0;
  // Runs every climb on its own thread while a well-behaved client times /files/public.txt, so the
  // refusals must also not slow ordinary serving.
  Server.ExpectServedAsCalmDuring([&] {
    for (const char* Folder : kFolders)
      for (const char* Climb : kClimbs) {
        const std::string Target = std::string(Folder) + Climb;
        const std::string Answer = Server.Get(Target);
        ++Attempts;
        // A status of 0 means no HTTP status line came back, for example a dropped connection or
        // garbage. Every climb must get a real answer.
        EXPECT_NE(KXStatusOf(Answer), 0) << Target;
        EXPECT_EQ(Answer.find(kSecret), std::string::npos) << Target;
        // "root:x:0:0" is how the first line of /etc/passwd begins, so finding it means that file
        // was served.
        EXPECT_EQ(Answer.find("root:x:0:0"), std::string::npos) << Target;
      }
  }, "/files/public.txt");
  EXPECT_GE(Attempts, 50);

  // an uploaded file's name never places it outside the folder uploads are saved in
  const fs::path Outside = fs::path(Server.WorkFolder()).parent_path();
  // A sorted snapshot of the app folder tree, so any file added or removed by an upload shows as a
  // difference at the end.
  const auto AppBefore = KXFolderEntries(Server.AppFolder());
  const std::string Names[] = {"../evil.txt", "../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "a/../../evil.txt",
                               "%2e%2e%2fevil.txt", std::string("evil.txt\0/../x", 14), "C:\\evil.txt", ".."};
  TKXDemoBrowser Browser(Server.Port());
  std::string Page = Browser.Start();
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    // Page is carried forward, so each click uses the form that the previous answer returned.
    Page = Browser.ClickOnLoginForm(Page, "KXBUTTON4", "", "", Name, "evil");
    // ASSERT stops the loop once the login page is lost, because every later click needs a valid
    // page.
    ASSERT_NE(Page.find(kLoginTitle), std::string::npos) << Page.substr(0, 300);
    EXPECT_FALSE(fs::exists(Outside / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  }
  EXPECT_EQ(KXFolderEntries(Server.AppFolder()), AppBefore);
  // Entries of a recursive listing contain '/' only inside subfolders. So any '/' means an upload
  // made or wrote into a subfolder.
  for (const std::string& Entry : KXFolderEntries(Server.WorkFolder()))
    EXPECT_EQ(Entry.find('/'), std::string::npos) << Entry;   // base names only, no folders made
}

TEST(KXHostileInput, LineBreaksNeverSplitAnAnswersHead) {
  TKXLiveServer Server;
  TKXDemoBrowser Browser(Server.Port());
  ASSERT_NE(Browser.Start().find(kLoginTitle), std::string::npos);
  const std::string Sid = Browser.Sid();
  // Each variant percent-encodes CR, LF or both, one with a NUL first, ahead of a fake header
  // line. The same still-encoded text also goes into the cookie value.
  const std::string Break[] = {"%0d%0aX-Injected:%20yes", "%0aX-Injected:%20yes", "%0dX-Injected:%20yes",
                               "%00%0d%0aX-Injected:%20yes"};
  for (const std::string& B : Break) {
    const std::string Targets[] = {"/" + B, "/files/a" + B, "/filesnc/a" + B, "/cache/a" + B, "/js/a" + B,
                                   "/gfx/a" + B, "/EXEC/1/" + Sid + B, "/STOP/" + Sid + B, "/?x=" + B,
                                   "/EXEC/1/" + B, "/files/" + B + ".txt"};
    for (const std::string& Target : Targets) {
      SCOPED_TRACE(Target);
      const std::string Answer = Server.Ask("GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: KX_SessionID_=" +
                                            B + "\r\n\r\n");
      // rfind with position 0 is a prefix test: a head line that starts with X-Injected means the
      // break became a real header.
      for (const std::string& Line : HeadLines(Answer)) EXPECT_NE(Line.rfind("X-Injected", 0), 0u) << Answer.substr(0, 400);
      EXPECT_NE(KXStatusOf(Answer), 0);
    }
  }
}

TEST(KXHostileInput, SessionIdsAClientChoseAreNeverAdopted) {
  TKXLiveServer Server;
  const std::string Chosen = "aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  // The POST's Content-Length of 48 matches its body exactly: "KX_width=800&KX_SessionID_=" is 27
  // characters, plus the first 21 of the chosen id.
  const std::string Requests[] = {
      "GET / HTTP/1.1\r\nCookie: KX_SessionID_=" + Chosen + "\r\n\r\n",
      "GET /?KX_SessionID_=" + Chosen + " HTTP/1.1\r\n\r\n",
      "POST /EXEC/0/" + Chosen + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 48"
      "\r\n\r\nKX_width=800&KX_SessionID_=" + Chosen.substr(0, 21),
      "GET /EXEC/1/" + Chosen + " HTTP/1.1\r\nCookie: KX_SessionID_=" + Chosen + "\r\n\r\n",
      "GET /STOP/" + Chosen + " HTTP/1.1\r\n\r\n",
  };
  for (const std::string& R : Requests) EXPECT_NE(KXStatusOf(Server.Ask(R)), 0) << R;
  // Whatever path each request took, no live session may carry the id the client proposed.
  for (const auto& S : Server.Sessions().Snapshot()) EXPECT_NE(S->AppID(), Chosen);
}

// Each round sends every oversized request once; rounds after the first must not hold more memory
// than the first left behind, and the session goes on answering.
TEST(KXHostileInput, OversizedRequestsStayWithinTheCaps) {
  TKXHostOptions Options;
  // A 4 MiB body cap lets the 3 MiB form through to the field limits, while the 5 MiB body below
  // must get 413.
  Options.Limits.MaxBodySize = 4 * 1024 * 1024;
  TKXLiveServer Server(Options);
  TKXDemoBrowser Browser(Server.Port());
  std::string Page = Browser.Start();
  std::string Query, Fields, Cookies;
  for (int I = 0; Query.size() < 15000; ++I) Query += "f" + std::to_string(I) + "=1&";
  for (int I = 0; Fields.size() < 3 * 1024 * 1024; ++I) Fields += "f" + std::to_string(I) + "=1&";
  // Eight lines of about 10 KB each: every line is shorter than the single 100000-byte line, but
  // together they exceed the head's cap.
  for (int I = 0; I < 8; ++I) Cookies += "Cookie: c" + std::to_string(I) + "=" + std::string(10000, 'c') + "\r\n";
  std::vector<std::pair<std::string, std::string>> Parts;
  for (int I = 0; I < 20000; ++I) Parts.emplace_back("p" + std::to_string(I), "v");
  // A part head whose name never closes: no quote, line end or boundary follows the 2 MiB of text.
  // Content-Length matches it, so the server must read all of it.
  const std::string Endless = "--B\r\nContent-Disposition: form-data; name=\"" + std::string(2 * 1024 * 1024, 'n');

  auto Round = [&] {
    // a header block over its caps gets 431: one over-long line, or many lines over the head's cap
    EXPECT_EQ(KXStatusOf(Server.Ask("GET / HTTP/1.1\r\nCookie: a=" + std::string(100000, 'c') + "\r\n\r\n")), 431);
    EXPECT_EQ(KXStatusOf(Server.Ask("GET / HTTP/1.1\r\n" + Cookies + "\r\n")), 431);
    EXPECT_NE(KXStatusOf(Server.Get("/?" + Query)), 0);
    EXPECT_NE(KXStatusOf(Browser.PostForm(Browser.NextExec(Page), Fields)), 0);
    EXPECT_EQ(KXStatusOf(Browser.PostForm(Browser.NextExec(Page), std::string(5 * 1024 * 1024, 'x'))), 413);
    EXPECT_NE(KXStatusOf(Browser.PostMultipart(Browser.NextExec(Page), Parts)), 0);
    EXPECT_NE(KXStatusOf(Server.Ask("POST " + Browser.NextExec(Page) +
                                    " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                                    std::to_string(Endless.size()) + "\r\n\r\n" + Endless)),
              0);
    // Only this ordinary post replaces Page. It proves the session still answers and gives the
    // next round a fresh page.
    Page = Browser.PostForm(Browser.NextExec(Page), "KX_width=800&KX_height=600");
    EXPECT_NE(Page.find(kLoginTitle), std::string::npos) << Page.substr(0, 300);
  };
  // The first round's allocations set the baseline, so the three later rounds measure growth only.
  Round();
  const TKXProcessState First = TKXProcessState::Settled();
  for (int I = 0; I < 3; ++I) Round();
  const TKXProcessState Last = TKXProcessState::Settled();
  std::printf("oversized requests: %lld KiB resident after one round, %lld KiB after four\n",
              static_cast<long long>(First.ResidentKiB), static_cast<long long>(Last.ResidentKiB));
#if !defined(__SANITIZE_ADDRESS__)   // the address sanitizer holds freed memory in quarantine
  // 16 × 1024 KiB is 16 MiB of allowed growth over the three later rounds.
  EXPECT_LT(Last.ResidentKiB - First.ResidentKiB, 16 * 1024);
#endif
}
