// The demonstration's sessions as stored data: captured, encoded, decoded and rebuilt in a new
// session with the same forms, values and shown form; unreadable states are refused cleanly.
#include <filesystem>
#include <fstream>

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "KXControlTestSupport.h"
#include "KXTestFolders.h"
#include "ServerController.h"
#include "session/KXSessionState.h"
#include "session/KXSessionStore.h"
#include "Unit1.h"
#include "Unit2.h"
#include "UserSessionUnit.h"

namespace fs = std::filesystem;

namespace {

// A per-session object that keeps more than its published values.
class TCountingSession : public TKXUserSession, public IKXSessionStateData {
public:
  using TKXUserSession::TKXUserSession;
  int Visits = 0;
  std::string SaveSessionState() override { return std::to_string(Visits); }
  void LoadSessionState(std::string_view AState) override { Visits = std::stoi(std::string(AState)); }
};

class DemoSessionStateTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    KXRegisterDemoResources();
  }

  // A rebuilt session, as the registry gets it: the new-session hook first, then the forms.
  std::unique_ptr<TKXApplication> RoundTrip(TKXApplication& ASession) {
    TKXCurrentSessionScope Current(&ASession);
    const std::string Encoded = TKXSessionState::Capture(ASession).Encode();
    return TKXSessionState::Decode(Encoded).Restore(Scope.Controller(), [](TKXApplication* S) {
      S->SetData(KXCreate<TCountingSession>(nullptr));
    });
  }

  template <class T>
  int CountOf(TKXApplication& ASession) {
    int N = 0;
    for (TKXComponent* C : ASession.Forms()) N += C->ClassInfo().InheritsFrom(T::StaticClassInfo());
    return N;
  }
};

TEST_F(DemoSessionStateTest, ALoginFormWithTypedValuesComesBackAsItWas) {
  Session->SetData(KXCreate<TCountingSession>(nullptr));
  static_cast<TCountingSession*>(Session->Data())->Visits = 7;
  auto* Login = KXCreate<TKXForm1>(Session.get());
  Login->Show();
  Login->KXEdit2->SetText("typed 'login' \xc5\x82\n");
  Login->KXEdit3->SetText("secret");
  // made in code, after the form was read: it must come back too
  auto* Extra = KXCreate<TKXButton>(Login);
  Extra->SetName("AddedInCode");
  Extra->SetParent(Login);
  Extra->SetCaption("More");
  Session->SetTrackID(3);
  Session->SetFormSize(800, 600);

  std::unique_ptr<TKXApplication> Back = RoundTrip(*Session);
  TKXCurrentSessionScope Current(Back.get());
  EXPECT_EQ(Back->AppID(), Session->AppID());
  EXPECT_EQ(Back->TrackID(), 3u);
  EXPECT_EQ(Back->Browser(), brIE);
  EXPECT_EQ(Back->ClientType(), Session->ClientType());
  EXPECT_EQ(Back->FormWidth(), 800);
  EXPECT_TRUE(Back->Restored());
  // the login form's OnCreate made the second form: found, not made twice
  EXPECT_EQ(CountOf<TKXForm1>(*Back), 1);
  EXPECT_EQ(CountOf<TKXForm2>(*Back), 1);
  auto* Shown = dynamic_cast<TKXForm1*>(static_cast<TKXComponent*>(Back->ActiveForm()));
  ASSERT_NE(Shown, nullptr);
  EXPECT_EQ(Back->ActiveFormCount(), 1);
  EXPECT_EQ(Shown->KXEdit2->Text(), "typed 'login' \xc5\x82\n");
  EXPECT_EQ(Shown->KXEdit3->Text(), "secret");
  ASSERT_NE(Shown->SecondForm(), nullptr);
  EXPECT_EQ(Shown->SecondForm()->Owner(), Back.get());
  auto* Added = dynamic_cast<TKXButton*>(Shown->FindComponent("AddedInCode"));
  ASSERT_NE(Added, nullptr);
  EXPECT_EQ(Added->Caption(), "More");
  EXPECT_EQ(Added->Parent(), Shown);
  // the application's own state came back to the object its hook made
  EXPECT_EQ(static_cast<TCountingSession*>(Back->Data())->Visits, 7);
}

TEST_F(DemoSessionStateTest, TheShownFormStackAndLaterFormsComeBack) {
  Session->SetData(KXCreate<TCountingSession>(nullptr));
  auto* Login = KXCreate<TKXForm1>(Session.get());
  Login->Show();
  Login->SecondForm()->Show();
  // the second form's button makes a fresh login form, with a second form of its own
  KXCreate<TKXForm1>(Session.get())->Show();
  ASSERT_EQ(CountOf<TKXForm1>(*Session), 2);

  std::unique_ptr<TKXApplication> Back = RoundTrip(*Session);
  TKXCurrentSessionScope Current(Back.get());
  EXPECT_EQ(CountOf<TKXForm1>(*Back), 2);
  EXPECT_EQ(CountOf<TKXForm2>(*Back), 2);
  ASSERT_EQ(Back->ActiveFormCount(), Session->ActiveFormCount());
  ASSERT_EQ(Back->FormCount(), Session->FormCount());
  for (int I = 0; I < Back->FormCount(); ++I) EXPECT_EQ(Back->Forms()[I]->Name(), Session->Forms()[I]->Name()) << I;
  EXPECT_EQ(static_cast<TKXComponent*>(Back->ActiveForm())->Name(), static_cast<TKXComponent*>(Session->ActiveForm())->Name());
}

TEST_F(DemoSessionStateTest, UnreadableStatesAreRefusedWithTheReason) {
  KXCreate<TKXForm1>(Session.get())->Show();
  std::string Good;
  {
    TKXCurrentSessionScope Current(Session.get());
    Good = TKXSessionState::Capture(*Session).Encode();
  }
  // cut anywhere: refused, never read past the end
  for (size_t Cut = 0; Cut < Good.size(); Cut += 7)
    EXPECT_THROW(TKXSessionState::Decode(std::string_view(Good).substr(0, Cut)), EKXSessionStateError) << Cut;
  const struct {
    const char* Name;
    std::string Data;
    const char* Message;
  } Cases[] = {
      {"newer version", "KXSESSION 2\n" + Good.substr(Good.find('\n') + 1), "version 2 (this program reads 1 to 1)"},
      {"not a state", "GIF89a", "not a session state"},
      {"length past the end", "KXSESSION 1\nid 99999999\nx\n", "the state is cut short"},
      {"shown form out of range", "KXSESSION 1\nid 1\nx\nshown 1\n0\n", "a shown form is not among the forms"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    try {
      TKXSessionState::Decode(Case.Data);
      ADD_FAILURE() << "read";
    } catch (const EKXSessionStateError& E) {
      EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
    }
  }
  // a record an older program does not know is passed over
  const size_t Shown = Good.rfind("shown ");
  EXPECT_NO_THROW(TKXSessionState::Decode(Good.substr(0, Shown) + "later 3\nabc\n" + Good.substr(Shown)));
}

TEST_F(DemoSessionStateTest, AStateOfAnUnknownFormClassRebuildsNothing) {
  KXCreate<TKXForm1>(Session.get())->Show();
  TKXSessionState State;
  {
    TKXCurrentSessionScope Current(Session.get());
    State = TKXSessionState::Capture(*Session);
  }
  State.Forms[0].ClassName = "TNoSuchForm";
  EXPECT_THROW(State.Restore(Scope.Controller(), nullptr), EKXSessionStateError);
  EXPECT_EQ(CurrentSession(), Session.get());
}

TEST(FolderSessionStoreTest, SavesReplacesLoadsAndRemovesOneFilePerSession) {
  TKXTempFolder Folder;
  TKXFolderSessionStore Store(Folder.Path() + "/sessions");
  EXPECT_FALSE(Store.Load("abc"));
  Store.Save("abc", "first");
  Store.Save("ABC", "second");   // ids are matched without regard to case
  EXPECT_EQ(Store.Load("abc").value_or(""), "second");
  // an id from a request cannot reach outside the folder
  Store.Save("../x/y", "odd");
  EXPECT_EQ(Store.Load("../x/y").value_or(""), "odd");
  EXPECT_EQ(fs::path(Store.PathOf("../x/y")).parent_path(), fs::path(Store.Folder()).parent_path());
  int Files = 0;
  for (const auto& E : fs::directory_iterator(Store.Folder())) Files += E.path().extension() == ".state";
  EXPECT_EQ(Files, 2);   // no temporary file left behind
  Store.Remove("abc");
  EXPECT_FALSE(Store.Load("abc"));
  // idle states go, fresh ones and files that are not states stay
  std::ofstream(Store.Folder() + "notes.txt") << "keep";
  fs::last_write_time(Store.PathOf("../x/y"), fs::file_time_type::clock::now() - std::chrono::hours(2));
  Store.Save("fresh", "new");
  EXPECT_EQ(Store.RemoveIdle(3600), 1);
  EXPECT_FALSE(Store.Load("../x/y"));
  EXPECT_TRUE(Store.Load("fresh"));
  EXPECT_TRUE(fs::exists(Store.Folder() + "notes.txt"));
}

}  // namespace
