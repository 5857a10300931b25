// Callbacks of one page racing on one session (two tabs, a retried request): the session lock
// serialises them, the first moves the track id on, and the others are out of date and run
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "controls/KXButton.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestThreads.h"
#include "KXTestWebRequest.h"

namespace {

// A desktop user agent, so the callbacks are served as from a current browser.
const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

class TKXRaceForm : public TKXAppForm {
public:
  explicit TKXRaceForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void GoAsyncClick(TKXComponent*, TSkStringList&) { ++Runs; }   // the session lock is held here
  int Runs = 0;
};

// Registers GoAsyncClick by name, so the description's "OnAsyncClick = GoAsyncClick" can bind to
// it.
const TKXClassInfo& TKXRaceForm::StaticClassInfo() {
  static const TKXClassInfo Info =
      KXClass<TKXRaceForm, TKXAppForm>("TKXRaceForm").Methods({KXMethod("GoAsyncClick", &TKXRaceForm::GoAsyncClick)});
  return Info;
}

// Runs once at static initialisation: the button class, the form class and the form's description,
// a form with one button.
const bool GRegistered = [] {
  KXRegisterClass<TKXButton>();
  KXRegisterClass<TKXRaceForm>();
  KXRegisterResource("TKXRaceForm", "object RaceForm: TKXRaceForm\n  object KXGo: TKXButton\n    Caption = 'Go'\n"
                                    "    OnAsyncClick = GoAsyncClick\n  end\nend\n");
  return true;
}();

std::string Send(const std::string& AMethod, const std::string& APath, const std::string& ABody) {
  TKXTestWebRequest Request(AMethod, APath, "");
  Request.SetHeader("User-Agent", kChrome);
  if (!ABody.empty()) Request.SetFormBody(ABody);
  TKXTestWebResponse Response(Request);
  TKXTestControllerScope::Current().Dispatch(Request, Response);
  return Response.SentBody();
}

}  // namespace

TEST(CallBackRace, CallbacksOfOnePageRunOneAtATimeAndOnlyTheFirstRuns) {
  (void)GRegistered;
  // Restored after the scope closes, so other tests keep their main form.
  const TKXClassInfo* Saved = TKXAppForm::MainFormClass();
  TKXAppForm::SetAsMainForm<TKXRaceForm>();
  {
    TKXTestControllerScope Scope;
    Send("GET", "/", "");
    ASSERT_EQ(Scope.Sessions().Count(), 1);
    TKXApplication* S = Scope.Sessions().Snapshot()[0].get();
    const std::string ID = S->AppID();
    // Rendering the page moves the track id to 1, the one each callback below quotes.
    Send("POST", "/EXEC/0/" + ID, "KX_width=800&KX_height=600");   // renders the page: track 1
    constexpr int kThreads = 6;
    std::atomic<int> Answered{0};
    // Six threads post the same callback for track 1. The first under the lock runs it and moves
    // the track to 2; the rest quote an old track and run nothing.
    KXRunOnThreads(
        kThreads,
        [&](int) {
          const std::string Body = Send("POST", "/callback/1/" + ID,
                                        "KX_Action=KXGO&KX_FormName=RaceForm&KX_FormClass=TKXRaceForm&KXGO=&callback=KXGO.DoOnAsyncClick");
          if (Body.find("<trackid>2</trackid>") != std::string::npos) ++Answered;
        },
        [] { std::this_thread::yield(); });
    // Takes the session lock before reading the form, so no callback can still be writing it.
    TKXSessionHandle Held = Scope.Sessions().LookupAndLock(ID);
    ASSERT_TRUE(Held);
    EXPECT_EQ(dynamic_cast<TKXRaceForm*>(static_cast<TKXComponent*>(Held->ActiveForm()))->Runs, 1);
    EXPECT_EQ(Answered.load(), 1);
    EXPECT_EQ(Held->TrackID(), 2u);
  }
  TKXAppForm::SetMainFormClass(Saved);
}
