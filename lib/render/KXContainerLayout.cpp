/*
 * Lays out the placed controls of one container and writes their markup. ProcessControls runs
 * ProcessControl for every placed context: the form manager first gives the control's tag its
 * class and style, then the base gives it an id and name, wraps it or scripts it for partial
 * updates, adds hidden inputs and merges the context into the page. Process then writes the
 * controls into memory through WriteControls, which puts runs of posting controls in a FORM or DIV
 * of their own. For a form, Process also writes the page head, scripts and body around them.
 * KXUpdateControlScript turns a control's rendered text into the script a partial update runs.
 */
#include "render/KXContainerLayout.h"

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXFont.h"
#include "core/KXGlobal.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "render/KXWinControl.h"
#include "core/KXScratch.h"
#include "core/KXStreams.h"
#include "core/KXTextEncoding.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"

namespace {

// Registers the form layout manager during static initialization; the constructor names
// GRegistered so that this definition is kept.
const bool GRegistered = KXRegisterClass<TKXLayoutMgrForm>();

constexpr size_t kUpdatePiece = 128;      // characters per encoded piece of an update script
constexpr size_t kUpdateStatement = 4090; // longest string literal some browsers accept at once

}  // namespace

std::string KXUpdateControlScript(const std::string& AHTMLName, const std::string& AText) {
  std::string Script = "l='";
  for (size_t At = 0; At < AText.size(); At += kUpdatePiece) {
    const std::string Piece = TextToJSStringLiteral(AText.substr(At, kUpdatePiece));
    // The check uses the script's size before the piece is added, and escaping can make a piece
    // longer than 128 characters. Example: Script holds 4080 characters and the piece 20, so
    // 4080/4090 = 0 and 4100/4090 = 1: the literal is closed and a new "l+='" statement starts
    // before the piece.
    if (Script.size() / kUpdateStatement != (Script.size() + Piece.size()) / kUpdateStatement) Script += "';\r\nl+='";
    Script += Piece;
  }
  // Empty text gives "l='';" followed by the KXUpdate call.
  return Script + "';\r\nKXUpdate('" + AHTMLName + "',l);\r\n";
}

const TKXClassInfo& TKXBaseLayoutComponent::StaticClassInfo() {
  using T = TKXBaseLayoutComponent;
  static const TKXClassInfo Info = KXClass<T, TKXComponent>("TKXBaseLayoutComponent").Props({
      KXBoolProp("Enabled", &T::Enabled, &T::SetEnabled),
  });
  return Info;
}

const TKXClassInfo& TKXBaseContainerLayout::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXBaseContainerLayout, TKXBaseLayoutComponent>("TKXBaseContainerLayout");
  return Info;
}

// Climbs the parents of the container's object and stops at the first HTML container whose layout
// manager is an able template processor; a layout with no container returns false.
bool TKXBaseContainerLayout::NoFormTag() const {
  if (!FContainer) return false;
  for (TKXWinControl* P = FContainer->ContainerObject()->Parent(); P; P = P->Parent())
    if (auto* HTML = KXCast<IKXHTML40Container>(P))
      if (TKXContainerLayout* L = HTML->LayoutMgr(); L && L->IsTemplateProcessor() && L->Able()) return true;
  return false;
}

const TKXClassInfo& TKXContainerLayout::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXContainerLayout, TKXBaseContainerLayout>("TKXContainerLayout");
  return Info;
}

std::string TKXContainerLayout::RenderStyle(IKXHTML40Control&, TKXBrowser) { return {}; }

// DoHTMLTag gets the tag as ProcessControl left it, with id, name, class and any partial-update
// SPAN in place. Every index must still have a context, which is not the case after KeepNamesOnly.
void TKXContainerLayout::ProcessControls(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext) {
  for (int I = 0; I < AContainerContext.ComponentsCount(); ++I) {
    TKXComponent40Context& Context = *AContainerContext.Contexts(I);
    ProcessControl(AContainerContext, APageContext, Context);
    if (IKXBaseComponent* Base = Context.Faces().Base)
      if (TKXHTMLTag* Tag = Context.HTMLTag()) Base->DoHTMLTag(Tag);
  }
}

void TKXContainerLayout::ProcessControl(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext,
                                        TKXComponent40Context& AContext) {
  const TKXComponentFaces& F = AContext.Faces();
  IKXBaseComponent* Base = F.Base;
  // A component without a base face gets nothing, and its context is not appended to the page.
  if (!Base) return;
  const std::string& N = AContext.HTMLName();
  TKXComponent40Context* Context = &AContext;
  TKXHTMLTag* T = Context->HTMLTag();
  const bool Input = Base->SupportsInput();
  // An id or name already on the tag is kept; only controls that take input get a NAME.
  if (T) {
    if (T->Params().IndexOfName("id") < 0) T->AddStringParam("ID", N);
    if (Input && T->Params().IndexOfName("name") < 0) T->AddStringParam("NAME", N);
  }
  // A component without a control face counts as visible.
  const bool Visible = !F.Control || F.Control->GetVisible();
  if (T && APageContext.UpdateMode() == umPartial) {
    // A full render, or a container that updates its whole tree, gets the SPAN wrapper; a partial
    // request otherwise sends an update script for the control.
    if (!APageContext.Request().PartialUpdate || AContainerContext.UpdateTree()) {
      auto* Span = new TKXHTMLTag("SPAN");
      Span->AddStringParam("id", N + "_UPDATE");
      if (Visible) {
        // The tag moves into the SPAN and is then set back as the context's tag, so the context
        // still renders the control's own tag.
        Span->Contents().AddTagAsObject(Context->ReleaseHTMLTag(), true);
        Context->SetHTMLTag(T);   // rendering T writes the SPAN around it
      } else {
        // An invisible control leaves an empty span under its own id inside the wrapper, and the
        // wrapper replaces its tag; SetHTMLTag frees T here.
        Span->Contents().AddTag("span")->AddStringParam("id", N);
        Context->SetHTMLTag(Span);
      }
    } else {
      // A component without an HTML 4.0 face is always refreshed.
      if (!F.Html40 || F.Html40->DoRefreshControl()) {
        TKXRenderStream Stream(rnInMemory);
        Base->RenderFinishedTag(*Context, Stream);
        APageContext.AddToUpdateControlsProc(KXUpdateControlScript(N, Stream.Extract()));
      }
    }
  }
  if (Input) {
    IKXInputControl* InputControl = F.Input;
    // Example: an invisible input still lists its hidden inputs when this context has a layout
    // manager and the container renders invisible controls.
    const bool Shown = Visible || (AContainerContext.LayoutManager() && FContainer && FContainer->RenderInvisibleControls());
    if (InputControl && Shown && InputControl->ControlEncode() == ceNone) {
      const TKXScratch<TSkStringList> Names;   // every input control of every page lists its names
      // The scratch list is cleared first because it can still hold names from an earlier use.
      Names->Clear();
      InputControl->ListInputNames(*Names);
      for (const std::string& Name : *Names) APageContext.AppendHiddenInput(Name);
    }
  } else if (F.Html40 && F.Html40->NeedsFormTag()) {
    // A control that takes no input but needs the form gets one hidden input under its HTML name.
    APageContext.AppendHiddenInput(N);
  }
  // Runs for every component with a base face, after all tag changes, so the page receives the
  // context's final code and tag.
  APageContext.AppendContext(*Context);
}

void TKXContainerLayout::WriteHeadScripts(TKXRenderStream& AStream, TKXPageContext40& APageContext) {
  const std::string& EOL = APageContext.LineEnd();
  const std::string Base = APageContext.InternalFilesBase();
  const std::string PreScripts = APageContext.RenderPreScriptFiles();
  const std::string Links = APageContext.RenderLinkFiles();
  const std::string InitProc = APageContext.InitProcCode();
  const std::string OnReady = APageContext.OnReadyProcCode();
  // The script section is most of a page's head: its parts go into the page as they are.
  const std::string_view Parts[] = {"<script type=\"text/javascript\" src=\"", Base, "/js/KXPreScript.js_", kKXVersion,
                                    "\"></script>", EOL, PreScripts, Links, "<script type=\"text/javascript\">", EOL,
                                    APageContext.JavaScript(), EOL, "function InitKXCLObjects() {", EOL,
                                    APageContext.KXCLInitProc(), EOL, "}\r\nfunction Initialize() {", EOL, InitProc, EOL,
                                    OnReady, EOL, "}", EOL, "</script>", EOL};
  for (const std::string_view Part : Parts) AStream.WriteString(Part);
}

// ---------------------------------------------------------------------------------------------
// TKXLayoutMgrForm

const TKXClassInfo& TKXLayoutMgrForm::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXLayoutMgrForm, TKXContainerLayout>("TKXLayoutMgrForm");
  return Info;
}

TKXLayoutMgrForm::TKXLayoutMgrForm(TKXComponent* AOwner) : TKXContainerLayout(AOwner) {
  (void)GRegistered;
  // Form pages may use frames, and controls stand at their grid positions until the layout type is
  // set to ltFlow.
  FAllowFrames = true;
  FLayoutType = ltGrid;
}

std::string TKXLayoutMgrForm::RenderStyle(IKXHTML40Control& AControl, TKXBrowser ABrowser) {
  // Only controls laid out in an HTML container (a form or a region) are placed by position.
  const TKXStyleRenderOptions& Options = AControl.StyleRenderOptions();
  if (!AControl.InHTMLContainer() || !Options.RenderPosition) return {};
  // In a flow the control keeps its place in line; relative, so that its z-index still counts.
  if (FLayoutType == ltFlow) return "position:relative;";
  // Example: an absolute control at left 10 and top 20 yields
  // "position:absolute;left:10px;top:20px;".
  std::string S;
  S.reserve(256);   // the control appends its size, font and cursor to this
  using namespace std::string_view_literals;
  AppendAll(S, {Options.RenderAbsolute ? "position:absolute;left:"sv : "position:relative;left:"sv,
                TSkDigits(AControl.GetHTMLLeft(ABrowser)), "px;top:", TSkDigits(AControl.GetHTMLTop(ABrowser)), "px;"});
  return S;
}

void TKXLayoutMgrForm::ProcessControl(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext,
                                      TKXComponent40Context& AContext) {
  const TKXComponentFaces& F = AContext.Faces();
  // Class and style are set before the base processing because, in a partial request, that step
  // renders the finished tag into the update script.
  if (F.Base && F.Html40) {
    if (TKXHTMLTag* T = AContext.HTMLTag()) {
      if (T->Params().IndexOfName("class") < 0) T->AddStringParam("CLASS", F.Html40->RenderCSSClass(AContext));
      const std::string Class = T->Params().Values("class");
      const std::string& N = AContext.HTMLName();
      // The class made from the control's name ("<name>CSS") gets a rule of its own.
      if (Class.size() == N.size() + 3 && Class.starts_with(N) && Class.ends_with("CSS")) {
        thread_local std::string Rule;   // assembled in place for every control of every page
        Rule.clear();
        Rule += '.';
        Rule += Class;
        Rule += " {";
        Rule += F.Html40->RenderStyle(&AContext);
        Rule += "}\r\n";
        APageContext.AddStyle(Rule);
      } else {
        // The control's own style comes first, followed by any style the tag already had.
        T->AddStringParam("STYLE", F.Html40->RenderStyle(&AContext) + T->Params().Values("style"));
      }
      // A type class from the request, when there is one, is added after the class found above and
      // separated by a blank.
      if (const std::string_view Kind = F.Html40->TypeClass(APageContext.Request()); !Kind.empty())
        T->AddStringParam("CLASS", Class + " " + std::string(Kind));
    }
  }
  TKXContainerLayout::ProcessControl(AContainerContext, APageContext, AContext);
}

void TKXLayoutMgrForm::ProcessControls(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext) {
  TKXContainerLayout::ProcessControls(AContainerContext, APageContext);
  // Only a form container sets the body's resize handler and calls it once from the init code.
  if (KXCast<IKXHTML40Form>(FContainer)) {
    APageContext.BodyTag().AddStringParam("onResize", "return Body_OnResize();");
    APageContext.AddToInitProc("Body_OnResize();");
  }
}

void TKXLayoutMgrForm::WriteControls(TKXRenderStream& AStream, TKXContainerContext& AContainerContext) {
  // Controls that post are grouped in a FORM (a DIV inside a template) of their own, written
  // around them as they render: the group holds nothing but their bytes.
  const bool NoForm = NoFormTag();
  // Example: label, edit, button, label are written as label, <FORM>edit button</FORM>, label.
  // Inside a template processor the group is a DIV, with no submit handler.
  TKXHTMLTag Group(NoForm ? "DIV" : "FORM");
  if (!NoForm) Group.AddStringParam("onSubmit", "return FormDefaultSubmit();");
  bool GroupOpen = false;
  auto Flush = [&] {
    if (!GroupOpen) return;
    Group.RenderClosing(AStream);
    GroupOpen = false;
  };
  auto Fresh = [&](IKXBaseComponent* ABase, TKXComponent40Context& AContext) {
    const int64_t Before = AStream.Size();
    if (!GroupOpen) Group.RenderOpening(AStream);
    try {
      ABase->RenderFinishedTag(AContext, AStream);
    } catch (...) {
      // The size is taken before the group is opened, so a group opened only for this control is
      // cut away as well, and GroupOpen stays false.
      AStream.SetSize(Before);   // a control that fails leaves no part of itself (nor an empty group)
      throw;
    }
    GroupOpen = true;
  };
  try {
    for (int I = 0; I < AContainerContext.ComponentsCount(); ++I) {
      TKXComponent40Context* Context = AContainerContext.Contexts(I);
      IKXBaseComponent* Base = Context ? Context->Faces().Base : nullptr;
      if (!Base) continue;
      const bool Posts = Base->SupportsInput() || Base->SupportsSubmit();
      if (Context->Faces().Container) {
        // A container always closes the current group. Posting containers that are not HTML
        // containers get a group of their own; others are written bare when they have a tag.
        Flush();
        // Regions are HTML containers: their markup goes straight into the page.
        if (Posts && !Context->Faces().Html40Container)
          Fresh(Base, *Context);
        else if (Context->HTMLTag())
          Base->RenderFinishedTag(*Context, AStream);
      } else if (Context->HTMLTag()) {
        if (!Posts) {
          Flush();
          Base->RenderFinishedTag(*Context, AStream);
        } else {
          Fresh(Base, *Context);
        }
      }
    }
  } catch (...) {
    // Closes a group still open after earlier controls, so its closing tag follows what was
    // written, and then rethrows.
    Flush();
    throw;
  }
  Flush();
}

void TKXLayoutMgrForm::Process(TKXRenderStream& AStream, TKXContainerContext& AContainerContext,
                               TKXPageContext40& APageContext) {
  // The controls are rendered into memory first, so that the head can be written before them and
  // the body can then take over their buffer.
  TKXRenderStream Controls(rnInMemory);
  WriteControls(Controls, AContainerContext);
  auto* Form = KXCast<IKXHTML40Form>(FContainer);
  if (!Form) {
    AStream.AdoptRenderStream(Controls);
    return;
  }
  const TKXRenderRequest& R = APageContext.Request();
  const std::string& EOL = R.LineEnd;
  std::string Head;
  if (!APageContext.DocType().empty()) Head += APageContext.DocType() + "\r\n";
  // The language only when one is set: the Parts' page starts with the bare element.
  Head += R.Language.empty() ? "<html><head>" : "<html lang=\"" + TextToHTML(R.Language, false, false) + "\"><head>";
  Head += EOL + "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=" + R.CharSet + "\">" + EOL +
          "<meta http-equiv=\"cache-control\" content=\"no-cache\">" + EOL +
          "<meta http-equiv=\"pragma\" content=\"no-cache\">" + EOL +
          " <meta http-equiv=\"Content-Script-Type\" content=\"text/javascript\">" + EOL;
  if (!APageContext.Title().empty()) Head += "<title>" + APageContext.Title() + "</title>" + EOL;
  AStream.WriteString(Head);
  APageContext.StyleTag().Render(AStream);
  Head.clear();
  if (R.PageTransitions) Head += "<meta http-equiv=\"Page-Enter\" content=\"blendTrans(Duration=0.25)\">" + EOL;
  Head += EOL;
  AStream.WriteString(Head);
  WriteHeadScripts(AStream, APageContext);
  Head.assign(FHeadContent);
  Head += EOL;
  Head += "</head>";
  Head += EOL;
  AStream.WriteString(Head);
  // The form tag is rendered into the same buffer after the controls, except when the request was
  // terminated or the form is in partial update mode; the body then adopts the whole buffer.
  if (!R.Terminated && Form->UpdateMode() != umPartial) APageContext.FormTag().Render(Controls);
  APageContext.BodyTag().Contents().AdoptBuffer(Controls);
  APageContext.BodyTag().Render(AStream);
  AStream.WriteString("</html>" + EOL);
}
