// The data grid over 10,000 records, 50 rows a page, 6 columns of which one is a check box: the
// page's render time beside a page of 50 labels, and a callback that ticks one row's box (through
// the dispatcher with the in-memory request pair, session lookup and lock included) with the
// bytes of its answer. Targets: the grid page under twice the labels page, the row's answer under
// 2 KB and under a tenth of the grid page.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/KXDataGrid.h"
#include "controls/KXLabel.h"
#include "core/KXResources.h"
#include "core/KXStreams.h"
#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"

namespace {

// With kPageSize at 50, these 10,000 records fill 200 pages, so the grid holds far more rows than
// the 50 a page shows.
constexpr int kRecords = 10000;
constexpr int kPageSize = 50;
constexpr int kTicked = 7;   // the row whose box the callback ticks
// Send sets this as the User-Agent of every request, including the first GET that starts the
// session.
const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// One row of the provider; Done is the only field the grid can write back, through the setter
// given to CheckField.
struct TRecord {
  int Id;
  std::string Title, Owner, Due, Category;
  int Size;
  bool Done;
};

// Form named in GridDescription: the description binds GridCreate as OnCreate, DoneAsyncClick as
// the Done column's OnAsyncClick, and its grid object to the KXGrid field.
class TKXBenchGridForm : public TKXAppForm {
public:
  explicit TKXBenchGridForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void GridCreate(TKXComponent*) {
    static const char* const kCategories[] = {"Home", "Work", "Errands", "Garden"};
    // Values are built from the index, so record 13 gets "Owner 13" (13 % 37), category "Work" (13
    // % 4 = 1) and size 947 (13 * 7919 = 102947, mod 1000).
    for (int I = 0; I < kRecords; ++I)
      FRecords.push_back({I, "Task number " + std::to_string(I), "Owner " + std::to_string(I % 37),
                          "2026-" + std::to_string(1 + I % 12) + "-" + std::to_string(1 + I % 28), kCategories[I % 4],
                          (I * 7919) % 1000, false});
    // Each row's key is its Id as text, and Id equals its index, so row kTicked has key "7".
    auto P = std::make_unique<TKXVectorDataProvider<TRecord>>(FRecords, [](const TRecord& R) { return std::to_string(R.Id); });
    // Done comes first and is the only field with a setter; the field order matches the column
    // order in GridDescription.
    P->CheckField("Done", [](const TRecord& R) { return R.Done; }, [](TRecord& R, bool V) { R.Done = V; })
        .Field("Title", [](const TRecord& R) { return R.Title; })
        .Field("Owner", [](const TRecord& R) { return R.Owner; })
        .Field("Due", [](const TRecord& R) { return R.Due; })
        .Field("Category", [](const TRecord& R) { return R.Category; })
        .Field("Size", [](const TRecord& R) { return std::to_string(R.Size); });
    // Relies on KXGrid having been set through the field that StaticClassInfo registers under the
    // name the description gives the grid object.
    KXGrid->SetProvider(std::move(P));
  }
  // Keeps the key of the row whose box was clicked; FLastTicked is written here and nowhere else.
  void DoneAsyncClick(TKXGridColumn*, const TKXGridCell& ACell) { FLastTicked = ACell.RowKey; }
  TKXDataGrid* KXGrid = nullptr;

private:
  std::vector<TRecord> FRecords;
  std::string FLastTicked;
};

// The names given here must match those in GridDescription exactly, or the description's OnCreate,
// OnAsyncClick and grid object have nothing to bind to.
const TKXClassInfo& TKXBenchGridForm::StaticClassInfo() {
  using T = TKXBenchGridForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXBenchGridForm")
          .Methods({KXMethod("GridCreate", &T::GridCreate), KXMethod("DoneAsyncClick", &T::DoneAsyncClick)})
          .Fields({KXField("KXGrid", &T::KXGrid)});
  return Info;
}

// Baseline form of plain labels; the grid page's render time is compared with this one.
class TKXBenchLabelsForm : public TKXAppForm {
public:
  explicit TKXBenchLabelsForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
};

const TKXClassInfo& TKXBenchLabelsForm::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXBenchLabelsForm, TKXAppForm>("TKXBenchLabelsForm");
  return Info;
}

// PageSize comes from kPageSize, so the rows rendered per page follow that constant.
std::string GridDescription() {
  std::string D = "object BenchGridForm: TKXBenchGridForm\n  Width = 900\n  Height = 700\n  Title = 'Grid'\n"
                  "  OnCreate = GridCreate\n  object KXGrid: TKXDataGrid\n    Left = 10\n    Top = 10\n"
                  "    Width = 880\n    Height = 680\n    PageSize = " + std::to_string(kPageSize) + "\n"
                  "    Caption = 'Tasks'\n";
  const char* const kFields[] = {"Done", "Title", "Owner", "Due", "Category", "Size"};
  // Columns are written in array order, which makes Done column 0; Tick's "cell:0" command relies
  // on that.
  for (const char* F : kFields) {
    D += std::string("    object KXCol") + F + ": TKXGridColumn\n      Caption = '" + F + "'\n      FieldName = '" + F + "'\n";
    if (std::string(F) == "Done") D += "      Kind = gcCheckBox\n      OnAsyncClick = DoneAsyncClick\n";
    if (std::string(F) == "Size") D += "      Alignment = taRightJustify\n";
    D += "    end\n";
  }
  return D + "  end\nend\n";
}

std::string LabelsDescription() {
  std::string D = "object BenchLabelsForm: TKXBenchLabelsForm\n  Width = 900\n  Height = 700\n  Title = 'Labels'\n";
  // Labels are laid out five to a row, 170 apart and 30 down; label 12, for example, sits at Left
  // 10 + 2 * 170 = 350 and Top 10 + 2 * 30 = 70.
  for (int I = 0; I < 50; ++I)
    D += "  object Label" + std::to_string(I) + ": TKXLabel\n    Left = " + std::to_string(10 + (I % 5) * 170) +
         "\n    Top = " + std::to_string(10 + (I / 5) * 30) + "\n    Caption = 'Caption " + std::to_string(I) + "'\n  end\n";
  return D + "end\n";
}

class TBenchSession {
public:
  explicit TBenchSession(const TKXClassInfo& AMainForm) {
    // The static lambda runs once per process, although each benchmark builds its own
    // TBenchSession, so classes and resources are registered only once.
    static const bool Registered = [] {
      KXRegisterClass<TKXLabel>();
      KXRegisterClass<TKXBenchGridForm>();
      KXRegisterClass<TKXBenchLabelsForm>();
      // Kept in function statics, so the registered texts live as long as the process.
      static const std::string Grid = GridDescription(), Labels = LabelsDescription();
      KXRegisterResource("TKXBenchGridForm", Grid);
      KXRegisterResource("TKXBenchLabelsForm", Labels);
      return true;
    }();
    (void)Registered;
    // The first GET starts a session whose main form is this class, so this call must come before
    // Send.
    TKXAppForm::SetMainFormClass(&AMainForm);
    Send("GET", "/", "", "");
    // Exactly one session must exist after the GET; if there is none, the body of the failed
    // answer goes into the exception.
    if (FScope.Sessions().Count() != 1) throw std::runtime_error("the bench form did not start: " + FLastBody);
    FSession = FScope.Sessions().Snapshot().at(0).get();
    FID = FSession->AppID();
    Send("POST", "/EXEC/0/" + FID, "", "KX_width=900&KX_height=700");   // the size probe: renders the page
  }

  // Returns the session the registry holds; the pointer is valid only while FScope lives.
  TKXApplication& Session() { return *FSession; }
  const std::string& LastBody() const { return FLastBody; }

  // The box of row kTicked as the grid's script sends it: the state field, the command.
  size_t Tick(bool AOn) {
    // With AOn true, the command reads "cell:0:7:1", and the state field ends in "c0%3A7" (that
    // is, "c0:7"); with AOn false, the command ends in ":0" and nothing follows "c0:".
    const std::string Track = std::to_string(FSession->TrackID());
    const std::string Command = "cell:0:" + std::to_string(kTicked) + ":" + (AOn ? "1" : "0");
    const std::string Query = "callback=KXGRID.DoOnGridCommand&kx_param=" + Command;
    return Send("POST", "/callback/" + Track + "/" + FID, Query,
                "KX_Action=KXGRID&KX_ActionParam=&KX_FormName=BenchGridForm&KX_FormClass=TKXBenchGridForm&KX_SessionID_=" +
                    FID + "&KX_TrackID_=" + Track + "&KXGRID_STATE=v%3A1%3Bs%3A%3Bc0%3A" +
                    (AOn ? std::to_string(kTicked) : std::string()) + "&" + Query);
  }

private:
  // Runs one request through the dispatcher and keeps the whole body in FLastBody; callers get its
  // size in bytes.
  size_t Send(const std::string& AMethod, const std::string& APath, const std::string& AQuery, const std::string& ABody) {
    TKXTestWebRequest Request(AMethod, APath, AQuery);
    Request.SetHeader("User-Agent", kChrome);
    // Only a non-empty body is attached, so the GET in the constructor goes out with no form body.
    if (!ABody.empty()) Request.SetFormBody(ABody);
    TKXTestWebResponse Response(Request);
    FScope.Dispatch(Request, Response);
    FLastBody = Response.SentBody();
    return FLastBody.size();
  }

  // Owns the sessions; FSession points into its registry and is taken from the single entry of its
  // snapshot.
  TKXTestControllerScope FScope;
  TKXApplication* FSession = nullptr;
  std::string FID;
  std::string FLastBody;
};

// The session's main form rendered as a page, again and again.
void RenderPage(benchmark::State& AState, const TKXClassInfo& AForm) {
  // Renders the active form directly, with no request or dispatcher; the current session is set
  // before the loop because the render runs inside that session.
  TBenchSession Bench(AForm);
  SetCurrentSession(&Bench.Session());
  TKXBaseForm* Form = Bench.Session().ActiveForm();
  size_t Bytes = 0;
  for (auto _ : AState) {
    TKXRenderStream Page(rnInMemory);
    Form->GenerateForm(Page);
    Bytes = static_cast<size_t>(Page.Size());
    benchmark::DoNotOptimize(Bytes);
  }
  SetCurrentSession(nullptr);
  // Reports the size of the last page only; every iteration renders the same form.
  AState.counters["page_bytes"] = static_cast<double>(Bytes);
}

void FiftyLabelsPage(benchmark::State& AState) { RenderPage(AState, TKXBenchLabelsForm::StaticClassInfo()); }
void GridPage(benchmark::State& AState) { RenderPage(AState, TKXBenchGridForm::StaticClassInfo()); }

void GridRowTick(benchmark::State& AState) {
  TBenchSession Bench(TKXBenchGridForm::StaticClassInfo());
  size_t Bytes = 0;
  // On flips after each request, so the box is ticked on, then off, then on again, and so on.
  bool On = true;
  for (auto _ : AState) {
    Bytes = Bench.Tick(On);
    On = !On;
    benchmark::DoNotOptimize(Bytes);
  }
  // Only the answer to the last request is checked, after the timing ends, for the row's element
  // name with kTicked as its index.
  if (Bench.LastBody().find("KXGRID_R" + std::to_string(kTicked)) == std::string::npos)
    AState.SkipWithError("the answer does not carry the ticked row");
  AState.counters["answer_bytes"] = static_cast<double>(Bytes);
  AState.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(AState.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(FiftyLabelsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridRowTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
