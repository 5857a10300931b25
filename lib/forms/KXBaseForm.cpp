/*
 * Holds the behavior common to forms: the property descriptions of the base and HTML forms, the
 * enum names for connection modes and browsers, and the form's life in a session. After
 * construction a derived form reads its stored description, then OnCreate runs. On destruction the
 * session, if any, is told, OnDestroy runs and the components go. Show, Hide and Release take only
 * application forms; a Release asked for while the type is unknown waits until
 * BecomeApplicationForm sets it.
 */
#include "forms/KXBaseForm.h"

#include "session/KXApplication.h"
#include "core/KXDescriptionReader.h"
#include "core/KXException.h"
#include "core/KXGlobal.h"

namespace {

const char* const kCannotShow = "Cannot show non-app forms.";
const char* const kCannotRelease = "Cannot release non-app forms.";

}  // namespace

const TKXEnumInfo& KXConnectionModeInfo() {
  static const TKXEnumInfo Info{"TKXConnectionMode", {"cmAny", "cmSecure", "cmNonSecure"}};
  return Info;
}

const TKXEnumInfo& KXBrowserEnumInfo() {
  static const TKXEnumInfo Info = [] {
    TKXEnumInfo I{"TKXBrowser", {}};
    for (const TKXEnumName& N : KXBrowserNames()) {
      // Names go at their values, not in list order: values 0 and 3 give four slots, with 1 and 2
      // left empty.
      if (static_cast<size_t>(N.Value) >= I.Names.size()) I.Names.resize(static_cast<size_t>(N.Value) + 1);
      I.Names[static_cast<size_t>(N.Value)] = N.Name;
    }
    return I;
  }();
  return Info;
}

const TKXClassInfo& TKXBaseForm::StaticClassInfo() {
  using T = TKXBaseForm;
  static const TKXClassInfo Info = KXClass<T, TKXContainer>("TKXBaseForm").Props({
      KXEnumProp("ConnectionMode", &T::ConnectionMode, &T::SetConnectionMode, KXConnectionModeInfo()),
      KXStringsProp("ExtraHeader", &T::FExtraHeader),
      KXStringsProp("ContentFiles", &T::FContentFiles),
      KXStringsProp("HiddenFields", &T::FHiddenFields),
      KXEventProp("OnAfterRender", &T::OnAfterRender),
      KXEventProp("OnCreate", &T::OnCreate),
      KXEventProp("OnDestroy", &T::OnDestroy),
      KXSetProp("SupportedBrowsers", &T::FSupportedBrowsers, &T::FSupportedBrowsers, KXBrowserEnumInfo()),
      KXStringProp("Title", &T::Title, &T::SetTitle),
      KXBoolProp("AllowPageAccess", &T::AllowPageAccess, &T::SetAllowPageAccess),
  });
  return Info;
}

TKXBaseForm::TKXBaseForm(TKXComponent* AOwner) : TKXContainer(AOwner) {}

TKXBaseForm::~TKXBaseForm() {
  if (FWebApplication) FWebApplication->FormDestroyed(this);
  try {
    if (OnDestroy && !Designing()) OnDestroy(this);
  } catch (...) {
    // A handler's failure must not stop the form from going.
  }
  // Components go after OnDestroy, so the handler still finds them.
  DestroyComponents();
}

void TKXBaseForm::AfterConstruction() {
  // A control the description cannot make (a bad name, say) fails here as OnCreate does; the
  // visitor gets the error page, the developer the form's class in the log.
  try {
    TKXContainer::AfterConstruction();
    if (Designing()) return;
    // A plain TKXBaseForm has no stored description; only derived classes read one.
    if (&ClassInfo() != &TKXBaseForm::StaticClassInfo()) KXReadComponentResource(*this);
    // Support for brNetscape7 implies support for brGecko.
    if (FSupportedBrowsers.Contains(brNetscape7)) FSupportedBrowsers.Insert(brGecko);
    DoCreate();
  } catch (const EKXAbort&) {
    throw;
  } catch (const std::exception& E) {
    // Logged with the form's class, then rethrown so construction fails; an abort passes through
    // unlogged.
    if (TKXApplication* S = WebApplication()) S->LogFault("Exception creating a form: form " + ClassName(), E);
    throw;
  }
}

void TKXBaseForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TKXBaseForm::DoAfterRender() {
  if (OnAfterRender) OnAfterRender(this);
}

TKXApplication* TKXBaseForm::WebApplication() {
  // Found once and kept; a designing form never gets one, so callers must handle nullptr.
  if (!FWebApplication && !Designing()) FWebApplication = CurrentSession();
  return FWebApplication;
}

const IKXServerController* TKXBaseForm::Controller() {
  TKXApplication* S = WebApplication();
  return S ? &S->Controller() : nullptr;
}

void TKXBaseForm::BecomeApplicationForm(TKXFormOutput AOutput) {
  FFormType = ftApp;
  FFormOutput = AOutput;
  // A Release asked for before the type was known runs now.
  if (FReleaseCalled) {
    FReleaseCalled = false;
    Release();
  }
}

void TKXBaseForm::Show() {
  if (FFormType != ftApp) throw EKXException(kCannotShow);
  if (TKXApplication* S = WebApplication()) S->SetActiveForm(this);
}

void TKXBaseForm::Hide() {
  if (FFormType != ftApp) throw EKXException(kCannotRelease);
  if (TKXApplication* S = WebApplication()) S->RemoveForm(this);
}

void TKXBaseForm::Release() {
  // With the type unknown, the request is only recorded for BecomeApplicationForm.
  if (FFormType == ftUnknown) {
    FReleaseCalled = true;
    return;
  }
  if (FFormType != ftApp) throw EKXException(kCannotRelease);
  FReleased = true;
  // The session releases the form, then Hide takes it from the session's forms.
  if (TKXApplication* S = WebApplication()) S->ReleaseForm(this);
  Hide();
}

void TKXBaseForm::GenerateForm(TKXRenderStream&) {}

// A base form takes no hidden components; TKXForm accepts them in partial update mode.
bool TKXBaseForm::AcceptsHiddenComponent(TKXComponent*) { return false; }

const TKXClassInfo& TKXBaseHTMLForm::StaticClassInfo() {
  using T = TKXBaseHTMLForm;
  static const TKXClassInfo Info = KXClass<T, TKXBaseForm>("TKXBaseHTMLForm").Props({
      KXColorProp("BGColor", &T::BGColor, &T::SetBGColor),
      KXColorProp("LinkColor", &T::LinkColor, &T::SetLinkColor),
      KXColorProp("TextColor", &T::TextColor, &T::SetTextColor),
      KXColorProp("VLinkColor", &T::VLinkColor, &T::SetVLinkColor),
  });
  return Info;
}
