#pragma once
// What the in-process benchmarks share: a controller without the cache purge thread, and the
// stored description of the fifty-control form they render.
#include <string>

#include "server/KXServerControllerBase.h"

class TBenchController : public TKXServerControllerBase {
public:
  explicit TBenchController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}

protected:
  void ReadStoredDescription() override { SetCacheExpiry(0); }   // no purge thread walking the folders
};

constexpr int kBenchControls = 50;

// A form of class AFormClass with two labels and two edits per row of stand-in controls, and a
// button in place of every fifth control.
inline std::string KXFiftyControlsDescription(const std::string& AFormClass) {
  std::string D = "object BenchForm: " + AFormClass + "\n  Width = 800\n  Height = 600\n  Title = 'Fifty controls'\n";
  int Tab = 0;
  for (int I = 0; I < kBenchControls; ++I) {
    const std::string Class = I % 5 == 4 ? "TKXStandInButton" : (I % 2 == 0 ? "TKXStandInLabel" : "TKXStandInEdit");
    D += "  object Control" + std::to_string(I) + ": " + Class + "\n";
    D += "    Left = " + std::to_string(10 + (I % 4) * 180) + "\n    Top = " + std::to_string(10 + (I / 4) * 30) + "\n";
    D += "    Width = 160\n    Height = 21\n    RenderSize = True\n";
    D += Class == "TKXStandInLabel" ? "    Caption = 'Caption " + std::to_string(I) + "'\n"
                                    : "    TabOrder = " + std::to_string(Tab++) + "\n";
    D += "  end\n";
  }
  return D + "end\n";
}
