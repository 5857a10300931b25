// An application that makes one set-up mistake on purpose, named by its first argument; the
// other arguments go to the host. "none" makes no mistake.
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "controls/KXButton.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "KXStartupCheck.h"
#include "KXRunHost.h"
#include "server/KXServerControllerBase.h"

namespace {

class TSetupController : public TKXServerControllerBase {
public:
  explicit TSetupController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  KX_DECLARE_CLASS_INFO
};

const TKXClassInfo& TSetupController::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TSetupController, TKXServerControllerBase>("TSetupController");
  return Info;
}

// Form whose correct description is kSound. Its class info lists only the method OkButtonClick and
// the field OkButton, so each mistake below names something this table lacks.
class TSetupForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO
#define TSETUPFORM_FIELDS(X) X(TKXButton, OkButton)
  KX_FIELDS(TSETUPFORM_FIELDS)
  void OkButtonClick(TKXComponent*) {}
};

const TKXClassInfo& TSetupForm::StaticClassInfo() {
  using T = TSetupForm;
  static const TKXClassInfo Info = KXClass<T, TKXAppForm>("TSetupForm")
                                       .Methods({KXMethod("OkButtonClick", &T::OkButtonClick)})
                                       .Fields(KX_FIELD_TABLE(TSETUPFORM_FIELDS));
  return Info;
}

const char kSound[] =
    "object SetupForm: TSetupForm\n"
    "  object OkButton: TKXButton\n"
    "    Caption = 'OK'\n"
    "    OnClick = OkButtonClick\n"
    "  end\n"
    "end\n";

// Each mistake: the description registered for TSetupForm, under which name, and whether the
// main form is recorded.
struct TMistake {
  // The form description registered as a resource. Every entry except "none", "nomainform",
  // "embedding" and "controller" is kSound with one edit.
  std::string Description;
  std::string ResourceName = "TSetupForm";
  bool RecordMainForm = true;
};

// Only the first occurrence of AFrom is replaced. AFrom must occur: an npos position makes
// std::string::replace throw std::out_of_range.
std::string Replaced(std::string AText, const std::string& AFrom, const std::string& ATo) {
  AText.replace(AText.find(AFrom), AFrom.size(), ATo);
  return AText;
}

const std::map<std::string, TMistake>& Mistakes() {
  // Built once, on the first call. "wrongclass" swaps the button's class and drops its OnClick
  // line. "end" drops the outer object's closing end. "embedding" keeps kSound but files it under
  // "TSetupFrom", so no description is registered as "TSetupForm".
  static const std::map<std::string, TMistake> M = {
      {"none", {kSound}},
      {"handler", {Replaced(kSound, "OnClick = OkButtonClick", "OnClick = OkButonClick")}},
      {"property", {Replaced(kSound, "Caption = 'OK'", "Captoin = 'OK'")}},
      {"end", {Replaced(kSound, "  end\nend\n", "  end\n")}},
      {"unbound", {Replaced(kSound, "object OkButton:", "object OKButon:")}},
      {"wrongclass", {Replaced(Replaced(kSound, "TKXButton", "TKXLabel"), "    OnClick = OkButtonClick\n", "")}},
      {"nomainform", {kSound, "TSetupForm", false}},
      {"embedding", {kSound, "TSetupFrom"}},
      {"controller", {kSound}},
  };
  return M;
}

}  // namespace

int main(int argc, char** argv) {
  const auto It = argc > 1 ? Mistakes().find(argv[1]) : Mistakes().end();
  if (It == Mistakes().end()) {
    std::cerr << "usage: " << argv[0] << " none|handler|property|end|unbound|wrongclass|nomainform|embedding|controller [host options]\n";
    return 2;
  }
  KXRegisterClass<TSetupController>();
  KXRegisterClass<TSetupForm>();
  const bool BadController = It->first == "controller";
  // Only "controller" gives Port a quoted text instead of a number; every other case gets Port =
  // 0.
  KXRegisterResource("TSetupController", BadController ? "object SetupController: TSetupController\n  Port = 'x'\nend\n"
                                                       : "object SetupController: TSetupController\n  Port = 0\nend\n");
  KXRegisterResource(It->second.ResourceName, It->second.Description);
  TKXServerControllerBase::SetServerControllerClass<TSetupController>();
  if (It->second.RecordMainForm) TKXAppForm::SetAsMainForm<TSetupForm>();
  // The mistake name is dropped from the arguments: for "prog handler --x" the host receives argc
  // 2 and "prog --x".
  argv[1] = argv[0];
  return KXRunHost(argc - 1, argv + 1);
}
