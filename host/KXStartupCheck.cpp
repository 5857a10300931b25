/*
 * Checks and records the application's classes before the host starts serving.
 * KXRecordApplicationClasses looks up the controller and main form by registered name and records
 * a factory for the controller and the main form class. KXCheckApplicationSetUp gathers every
 * fault it finds into a list instead of stopping at the first one. KXRunApplication records the
 * classes, reports a recording fault through KXReportStartupFaults and returns 1, and otherwise
 * hands over to KXRunHost. Faults go to standard error and to the err log file.
 */
#include "KXStartupCheck.h"

#include <iostream>
#include <optional>

#include "controls/KXButton.h"
#include "controls/KXCheckBox.h"
#include "controls/KXComboBox.h"
#include "controls/KXCompEdit.h"
#include "controls/KXDateEdit.h"
#include "controls/KXFile.h"
#include "controls/KXImage.h"
#include "controls/KXLabel.h"
#include "controls/KXLink.h"
#include "controls/KXListBox.h"
#include "controls/KXMemo.h"
#include "controls/KXRadioGroup.h"
#include "controls/KXRegion.h"
#include "controls/KXText.h"
#include "controls/KXTimer.h"
#include "core/KXClasses.h"
#include "core/KXDescriptionReader.h"
#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "KXRunHost.h"
#include "server/KXServerControllerBase.h"
#include "session/KXUserSessionBase.h"

namespace {

// Walks from AClass up through its parents and stops at the first class whose name has an embedded
// resource, so a form with no description of its own passes when a parent class has one.
// TKXAppForm itself is skipped, so the framework base never counts as the application's
// description.
bool HasStoredDescription(const TKXClassInfo& AClass) {
  for (const TKXClassInfo* C = &AClass; C; C = C->Parent())
    if (C != &TKXAppForm::StaticClassInfo() && KXFindResource(C->Name())) return true;
  return false;
}

// Returns a reference to the registry's own class info, which KXRecordApplicationClasses keeps
// inside the controller factory. ARole only shapes the error text.
const TKXClassInfo& FindClassOf(const std::string& AName, const TKXClassInfo& ABase, const char* ARole) {
  const TKXClassInfo* C = KXClassRegistry().FindClass(AName);
  if (!C)
    throw EKXException("The " + std::string(ARole) + " class " + AName +
                       " is not registered: is its unit part of the program, with KXRegisterClass<" + AName + ">()?");
  // A registered class that is abstract or of the wrong family fails here, with the base class
  // named in the message.
  if (!C->InheritsFrom(ABase) || !C->CanCreate())
    throw EKXException("The " + std::string(ARole) + " class " + AName + " must be a creatable " + ABase.Name() + ".");
  return *C;
}

}  // namespace

void KXRegisterFrameworkControls() {
  KXRegisterClass<TKXButton>();
  KXRegisterClass<TKXEdit>();
  KXRegisterClass<TKXFile>();
  KXRegisterClass<TKXLabel>();
  KXRegisterClass<TKXRegion>();
  KXRegisterClass<TKXText>();
  KXRegisterClass<TKXCheckBox>();
  KXRegisterClass<TKXRadioGroup>();
  KXRegisterClass<TKXComboBox>();
  KXRegisterClass<TKXListBox>();
  KXRegisterClass<TKXMemo>();
  KXRegisterClass<TKXImage>();
  KXRegisterClass<TKXLink>();
  KXRegisterClass<TKXTimer>();
  KXRegisterClass<TKXDateEdit>();
  KXRegisterClass<TKXTimeEdit>();
}

std::vector<std::string> KXCheckApplicationSetUp() {
  std::vector<std::string> Faults;
  const TKXClassInfo* Main = TKXAppForm::MainFormClass();
  // The else-if skips the description check when there is no main form, since there is nothing to
  // look up.
  if (!Main)
    Faults.push_back("No main form is recorded: call TKXAppForm::SetAsMainForm<TYourForm>() before the host runs "
                     "(every visitor would get \"Device not supported\").");
  else if (!HasStoredDescription(*Main))
    Faults.push_back(Main->Name() + " not found.: no stored description named " + Main->Name() +
                     " is embedded. List its .kxd file under DESCRIPTIONS of kexalo_add_application (the name is "
                     "the class of its first line), or under NAMES of kx_embed_resources with the class name, and "
                     "make sure the generated registration function is called.");
  // Stored descriptions are checked for forms, per-session data modules and server controllers
  // together, whether or not the main form check above failed.
  const std::vector<const TKXClassInfo*> Bases = {&TKXAppForm::StaticClassInfo(), &TKXUserSessionBase::StaticClassInfo(),
                                                  &TKXServerControllerBase::StaticClassInfo()};
  // Each fault from KXCheckStoredDescriptions gets a prefix here, so an empty result means the
  // set-up passed every check.
  for (std::string& F : KXCheckStoredDescriptions(Bases)) Faults.push_back("Stored description " + F);
  return Faults;
}

void KXRecordApplicationClasses(const std::string& AController, const std::string& AMainForm) {
  const TKXClassInfo& Controller = FindClassOf(AController, TKXServerControllerBase::StaticClassInfo(), "controller");
  // Both names are resolved before anything is recorded, so a bad main form name leaves the
  // controller unrecorded as well.
  const TKXClassInfo& Main = FindClassOf(AMainForm, TKXAppForm::StaticClassInfo(), "main form");
  // The factory captures the registry entry by reference and creates a controller of that class
  // for each environment it is given.
  TKXServerControllerBase::SetServerControllerClass([&Controller](TKXServerEnvironment& AEnvironment) {
    return TKXServerControllerBase::CreateOfClass(Controller, AEnvironment);
  });
  TKXAppForm::SetMainFormClass(&Main);
}

int KXRunApplication(int argc, char** argv, const std::string& AController, const std::string& AMainForm) {
  try {
    KXRecordApplicationClasses(AController, AMainForm);
  } catch (const std::exception& E) {
    KXReportStartupFaults({E.what()});
    return 1;
  }
  return KXRunHost(argc, argv);
}

void KXReportStartupFaults(const std::vector<std::string>& AFaults, const std::string& AAppFolder) {
  // Each fault gets its own line on standard error and its own entry in the err log file of
  // AAppFolder.
  for (const std::string& F : AFaults) {
    std::cerr << "Start-up failed: " << F << std::endl;
    KXAppendToLogFile(AAppFolder, "err", "Start-up failed: " + F);
  }
}
