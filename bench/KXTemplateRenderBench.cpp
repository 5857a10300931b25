// A form of 50 stand-in controls rendered by coordinates and by a template that names every
// control, in one session on one thread: pages per second of each, and how often the template
// file was read from disk (once while it is unchanged).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../tests/support/KXStandInControl.h"
#include "KXBenchSupport.h"
#include "core/KXResources.h"
#include "core/KXStreams.h"
#include "forms/KXAppForm.h"
#include "render/KXTemplateCache.h"
#include "render/KXTemplateProcessorHTML.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "session/KXApplication.h"

namespace {

// Form whose class name is the key of both its registered description and the class info below.
class TKXTemplateBenchForm : public TKXAppForm {
public:
  explicit TKXTemplateBenchForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
};

const TKXClassInfo& TKXTemplateBenchForm::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXTemplateBenchForm, TKXAppForm>("TKXTemplateBenchForm");
  return Info;
}

// A designer's page: a table of four controls a row.
std::string Template() {
  std::string T = "<!DOCTYPE html>\n<html>\n<head>\n<title>Fifty</title>\n<link rel=\"stylesheet\" href=\"../files/site.css\">\n"
                  "</head>\n<body class=\"page\">\n<h1>Fifty controls</h1>\n<table>\n";
  // Puts four cells in each row: with 50 controls there are 12 full rows and a 13th that holds
  // controls 48 and 49, closed by the I == kBenchControls - 1 test.
  for (int I = 0; I < kBenchControls; ++I) {
    if (I % 4 == 0) T += "  <tr>\n";
    // One placeholder per control index, so the template names every control of the form.
    T += "    <td class=\"cell\">{%Control" + std::to_string(I) + "%}</td>\n";
    if (I % 4 == 3 || I == kBenchControls - 1) T += "  </tr>\n";
  }
  return T + "</table>\n<p>Footer text of the page.</p>\n</body>\n</html>\n";
}

void Render(benchmark::State& AState, bool ATemplated) {
  const std::string App = std::filesystem::temp_directory_path().string() + "/kxtemplaterenderbench";
  std::filesystem::create_directories(App + "/Templates");
  // Written fresh at each run, before the environment and controller are created.
  std::ofstream(App + "/Templates/KXTemplateBenchForm.html") << Template();
  TKXServerEnvironment Environment(App);
  std::unique_ptr<TBenchController> Controller(TKXServerControllerBase::Create<TBenchController>(Environment));
  Controller->SetTemplateDir(App + "/Templates/");
  KXRegisterStandIns();
  KXRegisterClass<TKXTemplateBenchForm>();
  static const std::string Stored = KXFiftyControlsDescription("TKXTemplateBenchForm");
  KXRegisterResource("TKXTemplateBenchForm", Stored);
  {
    TKXApplication Session(*Controller, {brChrome, brsNone}, "Chrome", "127.0.0.1", "", "", "", TSkStringList(), "");
    SetCurrentSession(&Session);
    auto* Form = KXCreate<TKXTemplateBenchForm>(&Session);
    // Only the templated run gets the HTML template processor; without it, the form renders by
    // coordinates.
    if (ATemplated) Form->SetLayoutMgr(new TKXTemplateProcessorHTML(Form));
    Form->Show();
    Session.SetFormAction(Session.ExecAction());
    // Taken after Show, so the counter covers only reads made while the timed renders run.
    const uint64_t ReadsBefore = KXTemplateCache().DiskReads();
    size_t Bytes = 0;
    for (auto _ : AState) {
      TKXRenderStream Page(rnInMemory);
      Form->GenerateForm(Page);
      Bytes = static_cast<size_t>(Page.Size());
      benchmark::DoNotOptimize(Bytes);
    }
    AState.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(AState.iterations()), benchmark::Counter::kIsRate);
    AState.counters["bytes_per_page"] = static_cast<double>(Bytes);
    AState.counters["template_disk_reads"] = static_cast<double>(KXTemplateCache().DiskReads() - ReadsBefore);
    SetCurrentSession(nullptr);
  }
  // The controller goes before the directory that its environment uses is removed.
  Controller.reset();
  std::filesystem::remove_all(App);
}

void RenderByCoordinates(benchmark::State& AState) { Render(AState, false); }
// Same form, session and loop as RenderByCoordinates; only the layout manager differs, so the
// difference in pages per second comes from the template.
void RenderByTemplate(benchmark::State& AState) { Render(AState, true); }
BENCHMARK(RenderByCoordinates)->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderByTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
