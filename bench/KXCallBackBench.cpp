// An asynchronous click against a full submit of the same form: 50 controls (labels, edits and
// buttons) whose clicked button changes one label. Both go through the dispatcher with the
// in-memory request pair, session lookup and lock included; the counters give the answer's bytes.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"

namespace {

constexpr int kControls = 50;
constexpr int kClicked = 4;    // a button
constexpr int kChanged = 0;    // a label
const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

class TKXBenchCallForm : public TKXAppForm {
public:
  explicit TKXBenchCallForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void Click(TKXComponent*) { Touch(); }
  void AsyncClick(TKXComponent*, TSkStringList&) { Touch(); }

private:
  void Touch() {
    if (auto* Label = dynamic_cast<TKXLabel*>(FindComponent("Control" + std::to_string(kChanged))))
      Label->SetCaption("Clicked " + std::to_string(++FClicks));
  }
  int FClicks = 0;
};

const TKXClassInfo& TKXBenchCallForm::StaticClassInfo() {
  using T = TKXBenchCallForm;
  static const TKXClassInfo Info = KXClass<T, TKXAppForm>("TKXBenchCallForm")
                                       .Methods({KXMethod("Click", &T::Click), KXMethod("AsyncClick", &T::AsyncClick)});
  return Info;
}

// Two labels and two edits per row, a button on every fifth row; every button has both events.
std::string Description() {
  std::string D = "object BenchCallForm: TKXBenchCallForm\n  Width = 800\n  Height = 600\n  Title = 'Fifty controls'\n";
  int Tab = 0;
  for (int I = 0; I < kControls; ++I) {
    const std::string Class = I % 5 == 4 ? "TKXButton" : (I % 2 == 0 ? "TKXLabel" : "TKXEdit");
    D += "  object Control" + std::to_string(I) + ": " + Class + "\n";
    D += "    Left = " + std::to_string(10 + (I % 4) * 180) + "\n    Top = " + std::to_string(10 + (I / 4) * 30) + "\n";
    if (Class == "TKXLabel") D += "    Caption = 'Caption " + std::to_string(I) + "'\n";
    if (Class == "TKXEdit") D += "    Text = 'Value " + std::to_string(I) + "'\n";
    if (Class == "TKXButton") D += "    Caption = 'Go'\n    OnClick = Click\n    OnAsyncClick = AsyncClick\n";
    if (Class != "TKXLabel") D += "    TabOrder = " + std::to_string(Tab++) + "\n";
    D += "  end\n";
  }
  return D + "end\n";
}

// What the page posts: its own fields, then for a submit every edit's value, for a callback only
// the sending control's (nothing was typed).
std::string PostedFields(const std::string& AID, bool ACallBack) {
  std::string B = "KX_Action=CONTROL" + std::to_string(kClicked) +
                  "&KX_ActionParam=&KX_FormName=BenchCallForm&KX_FormClass=TKXBenchCallForm&KX_SessionID_=" + AID;
  if (ACallBack) return B + "&CONTROL" + std::to_string(kClicked) + "=";
  for (int I = 1; I < kControls; I += 2)
    if (I % 5 != 4) B += "&CONTROL" + std::to_string(I) + "=Value+" + std::to_string(I);
  return B;
}

class TBenchSession {
public:
  TBenchSession() {
    // Nothing else of the program names the control classes: registered here, not dropped by the linker.
    KXRegisterClass<TKXLabel>();
    KXRegisterClass<TKXEdit>();
    KXRegisterClass<TKXButton>();
    KXRegisterClass<TKXBenchCallForm>();
    static const std::string Stored = Description();
    KXRegisterResource("TKXBenchCallForm", Stored);
    TKXAppForm::SetAsMainForm<TKXBenchCallForm>();
    Send("GET", "/", "", "");
    if (FScope.Sessions().Count() != 1) throw std::runtime_error("the bench form did not start: " + FLastBody);
    FSession = FScope.Sessions().Snapshot().at(0).get();
    FID = FSession->AppID();
    Send("POST", "/EXEC/0/" + FID, "", "KX_width=800&KX_height=600");   // the size probe: renders the page
  }

  // One request as the page sends it at the session's current track id; the answer's size.
  size_t Post(const std::string& ACommand, const std::string& AQuery) {
    // The HTTP transport hands a post's fields over as the body followed by the query.
    return Send("POST", "/" + ACommand + "/" + std::to_string(FSession->TrackID()) + "/" + FID, AQuery,
                PostedFields(FID, !AQuery.empty()) + "&KX_TrackID_=" + std::to_string(FSession->TrackID()) +
                    (AQuery.empty() ? "" : "&" + AQuery));
  }

private:
  size_t Send(const std::string& AMethod, const std::string& APath, const std::string& AQuery, const std::string& ABody) {
    TKXTestWebRequest Request(AMethod, APath, AQuery);
    Request.SetHeader("User-Agent", kChrome);
    if (!ABody.empty()) Request.SetFormBody(ABody);
    TKXTestWebResponse Response(Request);
    FScope.Dispatch(Request, Response);
    FLastBody = Response.SentBody();
    return FLastBody.size();
  }

  TKXTestControllerScope FScope;
  TKXApplication* FSession = nullptr;
  std::string FID;
  std::string FLastBody;
};

void Measure(benchmark::State& AState, const std::string& ACommand, const std::string& AQuery) {
  TBenchSession Session;
  size_t Bytes = 0;
  for (auto _ : AState) {
    Bytes = Session.Post(ACommand, AQuery);
    benchmark::DoNotOptimize(Bytes);
  }
  AState.counters["answer_bytes"] = static_cast<double>(Bytes);
  AState.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(AState.iterations()), benchmark::Counter::kIsRate);
}

void FullSubmit(benchmark::State& AState) { Measure(AState, "EXEC", ""); }
void CallBack(benchmark::State& AState) {
  Measure(AState, "callback", "callback=CONTROL" + std::to_string(kClicked) + ".DoOnAsyncClick&x=3&y=4&which=1&modifiers=");
}

BENCHMARK(FullSubmit)->Unit(benchmark::kMicrosecond);
BENCHMARK(CallBack)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
