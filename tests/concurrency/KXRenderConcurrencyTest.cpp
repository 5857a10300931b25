#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KXTestFolders.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "render/KXTemplateCache.h"
#include "core/KXStreams.h"

namespace {

std::string RenderNumberedPage(int ASeed) {
  TKXHTMLTag Body("body");
  TKXHTMLTag* Form = Body.Contents().AddTag("form");
  for (int I = 0; I < 20; ++I) {
    TKXHTMLTag* Div = Form->Contents().AddTag("div");
    Div->AddIntegerParam("id", ASeed * 100 + I);
    Div->Contents().AddText("\r\n");
  }
  return Body.Render();
}

}  // namespace

// Request threads render their own trees at the same time while sharing their server's settings;
// each page must come out whole, never mixed with another thread's text.
TEST(RenderConcurrency, ThreadsRenderIndependentPages) {
  constexpr int kThreads = 4;
  constexpr int kPages = 200;
  std::vector<std::string> Expected;
  for (int T = 0; T < kThreads; ++T) Expected.push_back(RenderNumberedPage(T));
  std::atomic<int> Mismatches{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < kThreads; ++T)
    Threads.emplace_back([T, &Expected, &Mismatches] {
      for (int P = 0; P < kPages; ++P)
        if (RenderNumberedPage(T) != Expected[static_cast<size_t>(T)]) ++Mismatches;
    });
  for (std::thread& Th : Threads) Th.join();
  EXPECT_EQ(Mismatches.load(), 0);
}

// Sessions render the same cached template at once: the first of them to need its outline makes
// it, and every thread gets that one, whole, while the file was read once.
TEST(RenderConcurrency, ThreadsShareOneOutlineOfATemplate) {
  TKXTempFolder Folder;
  const std::string Dir = Folder.Path() + "/";
  {
    std::ofstream File(Dir + "Shared.html");
    for (int I = 0; I < 500; ++I) File << "<p>{%Region.Control" << I << "%}</p>\n";
  }
  const uint64_t Reads = KXTemplateCache().DiskReads();
  const auto Text = KXTemplateCache().Read(Dir, "Shared.html");
  constexpr int kThreads = 4;
  std::vector<const TKXTemplateOutline*> Seen(kThreads);
  std::vector<std::thread> Threads;
  for (int T = 0; T < kThreads; ++T)
    Threads.emplace_back([&, T] { Seen[static_cast<size_t>(T)] = &KXTemplateCache().Read(Dir, "Shared.html")->Outline(true); });
  for (std::thread& Th : Threads) Th.join();
  for (const TKXTemplateOutline* O : Seen) EXPECT_EQ(O, &Text->Outline(true));
  const TKXTemplateOutline& O = Text->Outline(true);
  ASSERT_EQ(O.Items.size(), 500u);
  EXPECT_EQ(O.Text(O.Items[499]), "Region.Control499");
  EXPECT_EQ(O.Key(O.Items[499]), "CONTROL499");
  EXPECT_EQ(KXTemplateCache().DiskReads(), Reads + 1);
}
