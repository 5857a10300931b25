/*
 * Lays a form or a region out by an HTML template, copying the template's text and putting each
 * named control's rendered markup in place of its tag. Process picks the template path by browser
 * and then by language, and LoadTemplate reads the text from the template cache or from
 * OnBeforeProcess and merges it into a master page. ProcessOutlined then runs a TTemplateScan.
 * CollectNames walks the outline first, noting placed names, contexts by offset and body
 * attributes, and only then does Write copy the text, rewriting the HEAD, TITLE, BODY and /BODY
 * tags and the component tags. DoAfterProcess may swap the finished output for a handler's stream.
 */
#include "render/KXTemplateProcessorHTML.h"

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/KXClasses.h"
#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "core/KXStreams.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXCopyParser.h"
#include "render/KXHTMLTag.h"
#include "render/KXInterfaces.h"
#include "render/KXRenderContext.h"
#include "render/KXTemplateCache.h"
#include "render/KXWinControl.h"
#include "session/KXApplication.h"
#include "session/KXServerControllerIntf.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"

namespace {

// Registers the class while the file's statics initialize; the constructor names the value so it
// is used.
const bool GRegistered = KXRegisterClass<TKXTemplateProcessorHTML>();

// Raised by ElementContent when the opening tag is present but its closing tag is not found after
// it.
const char* const kNoHeadEnd = "Can't find </HEAD> tag in the template";
const char* const kNoBodyEnd = "Can't find </BODY> tag in the template";
// Opened right after the body starts when FormStartAllowed holds, and closed by WriteBodyEnd under
// the same check.
const char* const kInlineForm = "<FORM onSubmit=\"return FormDefaultSubmit();\" style=\"display:inline;\">";

const TKXEnumInfo& TagTypeInfo() {
  // The names follow the enum's order: ttKexalo first, ttTovrin second.
  static const TKXEnumInfo I{"TKXTemplateLayoutHTMLTagType", {"ttKexalo", "ttTovrin"}};
  return I;
}

// The declarations a template's own flow replaces: the control's place and size on the design
// surface (names compared exactly, as written).
bool IsPlacement(std::string_view AName) {
  for (std::string_view P : {"position", "left", "top", "width", "height", "z-index"})
    if (AName == P) return true;
  return false;
}

// Walks "name:value;" pairs and rebuilds each kept one with a trailing ";". For
// "left:10px;color:red", "left" is dropped, then "color" has no ";" after it, so End is 19, the
// size, and the result is "color:red;".
std::string KeptDeclarations(std::string_view AStyle) {
  std::string Kept;
  size_t At = 0;
  while (At < AStyle.size()) {
    const size_t Colon = AStyle.find(':', At);
    // Text after the last colon-bearing declaration is dropped.
    if (Colon == std::string_view::npos) break;
    const size_t Semi = AStyle.find(';', Colon + 1);
    const size_t End = Semi == std::string_view::npos ? AStyle.size() : Semi;
    const std::string_view Name = AStyle.substr(At, Colon - At);
    if (!IsPlacement(Name)) AppendAll(Kept, {Name, ":", AStyle.substr(Colon + 1, End - Colon - 1), ";"});
    // Without a ";" At becomes size + 1, which ends the loop.
    At = End + 1;
  }
  return Kept;
}

std::string TemplateDirOf(TKXApplication* ASession) {
  // Without a session there is no folder, and callers then find no template.
  return ASession ? ASession->Environment().Folders().Templates : std::string();
}

// The text between the end of AOpen's tag and AClose; false when AOpen is absent.
bool ElementContent(std::string_view AText, std::string_view AOpen, std::string_view AClose, const char* AMissing,
                    std::string& AContent) {
  const size_t Open = PosText(AOpen, AText);
  if (Open == std::string_view::npos) return false;
  // A missing '>' leaves Close at npos, so it fails with the same message as a missing closing
  // tag.
  const size_t Gt = AText.find('>', Open);
  const size_t Close = Gt == std::string_view::npos ? Gt : PosText(AClose, AText, Gt + 1);
  if (Close == std::string_view::npos) throw EKXException(AMissing);
  AContent.assign(AText.substr(Gt + 1, Close - Gt - 1));
  return true;
}

// One ProcessStream call: the scanner's two passes over the template with their state.
class TTemplateScan {
public:
  // FForm is set only when the laid-out container is a form; FKexalo chooses "{%" tags over "<#"
  // tags.
  TTemplateScan(TKXTemplateProcessorHTML& AProcessor, std::string_view ATemplate, TKXContainerContext& AContainerContext,
                TKXPageContext40& APageContext)
      : FProcessor(AProcessor), FTemplate(ATemplate), FCC(AContainerContext), FPC(APageContext),
        FForm(dynamic_cast<IKXHTML40Form*>(AProcessor.Container())),
        FKexalo(AProcessor.TagType() == ttKexalo) {}

  // The first scan, from the template's outline.
  void CollectNames(const TKXTemplateOutline& AOutline);
  // The second scan; it relies on CollectNames having run first for FPlaced, FFound and the merged
  // body attributes.
  void Write(TKXRenderStream& AStream);

private:
  // The page takes what it is given: text outside a region's body is dropped.
  bool Copying() const { return FForm || FInBody; }
  // Template bytes come token by token and mostly back to back: they are written in runs.
  void Copy(std::string_view ABytes) {
    if (!Copying() || ABytes.empty()) return;
    // Bytes from outside the template buffer, such as a literal or a local string, go out at once,
    // since a view of them could outlive them.
    if (ABytes.data() < FTemplate.data() || ABytes.data() + ABytes.size() > FTemplate.data() + FTemplate.size()) {
      Out().Write(ABytes.data(), ABytes.size());   // not the template's own bytes: they may not stay
      return;
    }
    // Adjacent bytes widen the pending run: a run covering offsets 10 to 15 plus 3 bytes at 15
    // becomes one run from 10 to 18.
    if (FRun.data() + FRun.size() == ABytes.data()) {
      FRun = std::string_view(FRun.data(), FRun.size() + ABytes.size());
      return;
    }
    // A gap means the pending run must be written first so the output keeps the template's order.
    Flush();
    FRun = ABytes;
  }
  void Flush() {
    // FOut is set by Write before any Copy can reach here.
    if (!FRun.empty()) FOut->Write(FRun.data(), FRun.size());
    FRun = {};
  }
  // Everything but template bytes goes out through here (after the pending run).
  TKXRenderStream& Out() {
    // Flushing first puts generated text after the template bytes that precede it.
    Flush();
    return *FOut;
  }
  void Generate(std::string_view AText) {
    if (Copying()) Out().WriteString(AText);
  }
  bool FormStartAllowed() const;
  // The bytes that may start a tag; text runs up to the next of them.
  std::string_view Stops() const { return FKexalo ? "<{" : "<"; }
  void NoteName(const std::string& AName, std::string_view AKey, size_t AOffset);
  // The context the first scan found for the tag at AOffset (none for a name it did not place).
  TKXComponent40Context* FoundAt(size_t AOffset);
  void MergeBodyAttributes(std::string_view AAttributes);
  void WriteComponent(const std::string& AName, size_t AOffset);
  void WriteMarkup(TCopyParser& AParser);
  void WriteHead();
  void WriteTitle(TCopyParser& AParser);
  void WriteBodyStart();
  void WriteBodyEnd();

  TKXTemplateProcessorHTML& FProcessor;
  std::string_view FTemplate;
  TKXContainerContext& FCC;
  TKXPageContext40& FPC;
  IKXHTML40Form* FForm;
  bool FKexalo;
  TKXRenderStream* FOut = nullptr;
  std::string_view FRun;   // template bytes not yet written
  std::string FTagText;    // a markup tag as it is written, kept for the next one
  // The placed names without their containers, upper-cased (sorted once the first scan is done).
  std::vector<std::string_view> FPlaced;
  // The component tags the first scan placed, by offset in the template; read in order.
  std::vector<std::pair<size_t, TKXComponent40Context*>> FFound;
  // A forward-only cursor into FFound, valid because Write meets the tags in ascending offset.
  size_t FFoundAt = 0;
  // FHeadWritten keeps the generated head to one copy, whether HEAD or BODY triggers it.
  bool FHeadWritten = false, FInBody = false;
};

// A name counts as placed when it has a context or is a valid component; only names with a context
// get an entry in FFound.
void TTemplateScan::NoteName(const std::string& AName, std::string_view AKey, size_t AOffset) {
  TKXComponent40Context* Context = FCC.FindContext(AName);
  if (!Context && !FCC.IsValidComponent(AName)) return;
  FPlaced.push_back(AKey);
  if (!Context) return;
  // FFound keeps the outline's order, which FoundAt's cursor needs to be ascending by offset.
  FFound.emplace_back(AOffset, Context);
  // A control laid out by a nested form layout got a rule of its own; here it flows instead.
  // (Only those: the controls this processor lays out get no rule.)
  if (Context->ContainerContext() != &FCC && Context->Faces().Html40Control)
    FPC.RemoveStyleRule("." + UpperCase(Context->HTMLName()) + "CSS");
}

void TTemplateScan::CollectNames(const TKXTemplateOutline& AOutline) {
  for (const TKXTemplateOutline::TItem& Item : AOutline.Items) {
    if (!Item.BodyAttributes)
      NoteName(std::string(AOutline.Text(Item)), AOutline.Key(Item), Item.Offset);
    else if (FForm)
      // The body's onload code must reach the page's Initialize, which the head block writes:
      // the body attributes are merged before the head can be written.
      MergeBodyAttributes(AOutline.Text(Item));
  }
  // Errors the outline recorded are raised only after all items were visited.
  AOutline.CheckError();
  // Sorted so WriteBodyEnd can binary_search it with an upper-cased name.
  std::sort(FPlaced.begin(), FPlaced.end());
}

// Parses name=value pairs, quoted or bare. For `bgcolor=#fff onload="init()" nowrap`, bgcolor is
// added unless the body has one, "init();" joins the init proc, and nowrap, which has no value,
// deletes any existing nowrap param.
void TTemplateScan::MergeBodyAttributes(std::string_view AAttributes) {
  TKXHTMLTag& Body = FPC.BodyTag();
  const std::string_view S = AAttributes;
  // Any byte up to 32 counts as a blank, control bytes included.
  auto Blank = [&](size_t AAt) { return static_cast<unsigned char>(S[AAt]) <= 32; };
  size_t At = 0;
  while (At < S.size()) {
    while (At < S.size() && Blank(At)) ++At;
    const size_t NameStart = At;
    while (At < S.size() && !Blank(At) && S[At] != '=') ++At;
    const std::string Name = Trim(S.substr(NameStart, At - NameStart));
    std::string Value;
    if (At < S.size() && S[At] == '=') {
      ++At;
      if (At < S.size() && (S[At] == '"' || S[At] == '\'')) {
        const size_t Close = S.find(S[At], At + 1);
        // An unmatched quote makes the value run to the end of the text.
        const size_t End = Close == std::string_view::npos ? S.size() : Close;
        Value = S.substr(At + 1, End - At - 1);
        // At may pass the end here; the outer loop then stops.
        At = End + 1;
      } else {
        const size_t ValueStart = At;
        while (At < S.size() && !Blank(At)) ++At;
        Value = S.substr(ValueStart, At - ValueStart);
      }
    }
    // A stray "=value" yields an empty name and is skipped after its value is consumed.
    if (Name.empty()) continue;
    TKXTagParamsStringList& Params = Body.Params();
    if (SameText(Name, "BGCOLOR")) {
      // The page's own bgcolor wins over the template's.
      if (Params.IndexOfName("bgcolor") < 0) Body.AddStringParam("bgcolor", Value);
    } else if (SameText(Name, "OnLoad")) {
      FPC.AddToInitProc(Value + ";");
    } else if (SameText(Name, "OnBlur")) {
      // onblur code is appended after what the body already has.
      Params.SetValue("onblur", Params.Values("onblur") + Value + ";");
    } else if (Value.empty()) {
      if (const int I = Params.IndexOfName(Name); I >= 0) Params.Delete(I);
    } else {
      // Any other attribute is stored under its lower-cased name and replaces an earlier value.
      Params.SetValue(LowerCase(Name), Value);
    }
  }
}

bool TTemplateScan::FormStartAllowed() const {
  // No submit form is opened or closed for a terminated request, without MasterFormTag, or with
  // NoFormTag set.
  return !FPC.Request().Terminated && FProcessor.MasterFormTag() && !FProcessor.NoFormTag();
}

void TTemplateScan::Write(TKXRenderStream& AStream) {
  FOut = &AStream;
  TCopyParser P(FTemplate, true);   // the first scan has read it all: its lines fit
  Copy(P.LeadingBlanks());
  while (!P.AtEnd()) {
    // In Kexalo mode only "{%" starts a component tag. Its offset is taken at the '{' so it
    // matches the offset the outline recorded.
    if (FKexalo && P.Is('{')) {
      if (P.NextByte() == '%') {
        const size_t Offset = P.Offset();
        std::string Blanks(P.NextAfterPair());
        const std::string Name = P.ReadComponentTag(FKexalo, Blanks);
        // The blanks are a local string, so Copy writes them at once.
        Copy(Blanks);
        WriteComponent(Name, Offset);
      } else {
        // A '{' not followed by '%' is plain text; it is taken as a view of the template itself so
        // it can join the pending run.
        const std::string_view Pair = FTemplate.substr(static_cast<size_t>(P.TokenText().data() - FTemplate.data()), 2);
        const std::string_view After = P.NextAfterPair();
        Copy(Pair);
        Copy(After);
      }
    } else if (P.Is('<')) {
      WriteMarkup(P);
    } else {
      Copy(P.SkipText(Stops()));
    }
  }
  // The last pending run reaches the stream only through this flush.
  Flush();
}

// For FFound offsets {40, 120}: FoundAt(40) returns the first context, FoundAt(80) moves the
// cursor to 120 and returns null, and FoundAt(120) returns the second. The cursor never moves
// back.
TKXComponent40Context* TTemplateScan::FoundAt(size_t AOffset) {
  while (FFoundAt < FFound.size() && FFound[FFoundAt].first < AOffset) ++FFoundAt;
  return FFoundAt < FFound.size() && FFound[FFoundAt].first == AOffset ? FFound[FFoundAt].second : nullptr;
}

void TTemplateScan::WriteComponent(const std::string& AName, size_t AOffset) {
  // Outside a region's body a tag writes nothing.
  if (AName.empty() || !Copying()) return;
  TKXComponent40Context* Context = FoundAt(AOffset);
  // A name that is neither found nor valid becomes whatever OnUnknownTag puts in Value, and
  // nothing without a handler.
  if (!Context && !FCC.IsValidComponent(AName)) {
    std::string Value;
    if (FProcessor.OnUnknownTag) FProcessor.OnUnknownTag(AName, Value);
    Generate(Value);
    return;
  }
  // A valid name the first scan did not place at this offset is looked up by name.
  if (!Context) Context = FCC.FindContext(AName);
  IKXBaseComponent* Base = Context ? Context->Faces().Base : nullptr;
  if (!Base || !Context->HTMLTag()) return;
  // A control owned by another container context is lent to this one only for ProcessControl.
  // TGiveBack restores the owner when the block ends, before rendering, even if ProcessControl
  // throws.
  if (TKXContainerContext* Own = Context->ContainerContext(); Own != &FCC) {
    Context->SetContainerContext(&FCC);
    struct TGiveBack {
      TKXComponent40Context* C;
      TKXContainerContext* Own;
      ~TGiveBack() { C->SetContainerContext(Own); }
    } GiveBack{Context, Own};
    FProcessor.ProcessControl(FCC, FPC, *Context);
  }
  // Out flushes first, so Before is measured after the preceding template bytes.
  TKXRenderStream& Page = Out();
  const int64_t Before = Page.Size();
  try {
    Base->RenderFinishedTag(*Context, Page);
  } catch (const EKXAbort&) {
    // On EKXAbort the stream is cut back to its size before this control, and the seek to the end
    // makes later writes append.
    Page.SetSize(Before);   // that control is left out; the page goes on
    Page.Seek(0, TSkSeekOrigin::soEnd);
  }
}

void TTemplateScan::WriteMarkup(TCopyParser& AParser) {
  // The offset at '<' matches the outline's offset for a "<#" tag.
  const size_t Offset = AParser.Offset();
  Copy(AParser.Next());
  // A '<' that ends the template is written as text.
  if (AParser.AtEnd()) {
    Copy("<");
    return;
  }
  if (!FKexalo && AParser.Is('#')) {
    std::string Blanks(AParser.Next());
    const std::string Name = AParser.ReadComponentTag(FKexalo, Blanks);
    Copy(Blanks);
    WriteComponent(Name, Offset);
    return;
  }
  // The element is the text up to the first space, and the attributes are the rest.
  const std::string_view Tag = AParser.CollectToTagEnd();
  const size_t Blank = Tag.find(' ');
  const std::string_view Element = Tag.substr(0, Blank);
  const std::string_view Attributes = Blank == std::string_view::npos ? std::string_view() : Tag.substr(Blank + 1);
  const std::string_view After = AParser.Next();
  if (SameText(Element, "HEAD")) {
    // For forms the template's HEAD tag gives way to the generated head; its </HEAD> passes
    // through the last branch.
    if (FForm && !FHeadWritten) WriteHead();
  } else if (SameText(Element, "TITLE")) {
    if (FForm) {
      Copy(After);
      return WriteTitle(AParser);
    }
  } else if (SameText(Element, "BODY")) {
    WriteBodyStart();
  } else if (SameText(Element, "/BODY")) {
    WriteBodyEnd();
  } else if (Copying()) {
    // Other tags are rebuilt. With URLBase "/app", `<IMG src="../files/a.png">` becomes `<IMG
    // src="/app/files/a.png">`.
    FTagText.assign(1, '<');
    FTagText += Element;
    FTagText += ' ';
    if (PosText("../files/", Attributes) == std::string_view::npos)
      FTagText += Attributes;
    else
      FTagText += ReplaceAllText(Attributes, "../files/", FPC.URLBase() + "/files/");
    // The tag's text loses the blanks at its two ends.
    size_t First = 1, Last = FTagText.size();
    while (First < Last && static_cast<unsigned char>(FTagText[First]) <= 32) ++First;
    while (Last > First && static_cast<unsigned char>(FTagText[Last - 1]) <= 32) --Last;
    // For "<BR ", First stays 1 and Last drops to 3, giving "<BR" and then "<BR>".
    FTagText.resize(Last);
    FTagText.erase(1, First - 1);
    FTagText += '>';
    Generate(FTagText);
  }
  // The bytes after the tag are copied in every branch that reaches here.
  Copy(After);
}

void TTemplateScan::WriteHead() {
  FHeadWritten = true;
  const std::string& EOL = FPC.LineEnd();
  std::string Head = "<HEAD>" + EOL;
  // Always named, as on a page laid out by coordinates: a page without it is read in whatever
  // encoding the browser guesses, and the template's text comes out garbled.
  Head += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=" + FPC.Request().CharSet + "\">" + EOL;
  // The generated head has no </HEAD>; the template's own closing tag supplies it.
  Head += FProcessor.HeadContent() + EOL;
  Out().WriteString(Head);
  // The style tag is rendered only if it holds something other than blank text elements.
  bool Rules = false;
  for (TKXMarkupLanguageElement* E : FPC.StyleTag().Contents()) {
    auto* Text = dynamic_cast<TKXTextElement*>(E);
    Rules = Rules || !Text || !Trim(Text->Text()).empty();
  }
  if (Rules) FPC.StyleTag().Render(Out());
  FProcessor.WriteHeadScripts(Out(), FPC);
}

// The form's title replaces the template's; without one the template's own stays.
void TTemplateScan::WriteTitle(TCopyParser& AParser) {
  // With no form title, the opening tag is written and the template's title text and </TITLE> pass
  // through the normal scan.
  if (FPC.Title().empty()) {
    Out().WriteString("<TITLE>");
    return;
  }
  std::string_view After;
  // Template tokens are skipped up to </TITLE>; if it never comes, the rest of the template is
  // consumed and nothing after it is copied.
  while (!AParser.AtEnd()) {
    if (!AParser.Is('<')) {
      AParser.Next();
      continue;
    }
    AParser.Next();
    const std::string_view Tag = AParser.CollectToTagEnd();
    After = AParser.Next();
    if (SameText(Tag.substr(0, Tag.find(' ')), "/TITLE")) break;
    // After is kept only for the closing title tag.
    After = {};
  }
  Out().WriteString("<TITLE>" + FPC.Title() + "</TITLE>\r\n");
  Copy(After);
}

void TTemplateScan::WriteBodyStart() {
  if (FForm) {
    // A template without HEAD still gets the generated head before the body.
    if (!FHeadWritten) WriteHead();
    TKXHTMLTag& Body = FPC.BodyTag();
    // The body tag is written with the params MergeBodyAttributes merged into it.
    Body.RenderOpening(Out());
    Body.RenderContents(Out(), 0);
  }
  // From here on a region copies its template text.
  FInBody = true;
  if (FormStartAllowed()) Out().WriteString(kInlineForm);
}

void TTemplateScan::WriteBodyEnd() {
  // For a region only the inline form is closed, and no </BODY> is written.
  if (!FForm) {
    if (FormStartAllowed()) Out().WriteString("</FORM>\r\n");
    FInBody = false;
    return;
  }
  // As on a page laid out by coordinates, a terminated session's last page and a partially
  // updated one have no submit form in the page.
  if (!FPC.Request().Terminated && FForm->UpdateMode() != umPartial) {
    if (FormStartAllowed()) Out().WriteString("</FORM>\r\n");
    // Each unplaced control that has an input face loses its matching input in the form tag.
    // Extract hands the element over, so it is deleted here.
    TKXMarkupLanguageTagCollection& Inputs = FPC.FormTag().Contents();
    for (int I = 0; I < FCC.ComponentsCount(); ++I) {
      TKXComponent40Context* Context = FCC.Contexts(I);
      const TKXComponentFaces& F = Context->Faces();
      // Names are upper-cased to match the FPlaced keys.
      if (!F.Input || !F.Base || std::binary_search(FPlaced.begin(), FPlaced.end(), UpperCase(Context->HTMLName()))) continue;
      for (TKXMarkupLanguageElement* E : Inputs) {
        TKXMarkupLanguageTag* Tag = E->AsTag();
        if (Tag && SameText(Tag->Params().Values("name"), Context->HTMLName())) {
          delete Inputs.Extract(E);
          break;
        }
      }
    }
    // The form tag is written after the page body, with the inputs that remain.
    FPC.FormTag().Render(Out());
  }
  Out().WriteString("</BODY>");
  FInBody = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKXTemplateFiles

TKXTemplateFiles::TKXTemplateFiles(std::string ADefault, std::string AIE, std::string ANetscape6,
                                   std::string ANetscape7, std::string AOpera)
    : FDefault(std::move(ADefault)), FIE(std::move(AIE)), FNetscape6(std::move(ANetscape6)),
      FNetscape7(std::move(ANetscape7)), FOpera(std::move(AOpera)) {}

const TKXClassInfo& TKXTemplateFiles::StaticClassInfo() {
  using T = TKXTemplateFiles;
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXTemplateFiles").Props({
      KXStringProp("Default", &T::Default, &T::SetDefault),
      KXStringProp("IE", &T::IE, &T::SetIE),
      KXStringProp("Netscape6", &T::Netscape6, &T::SetNetscape6),
      KXStringProp("Netscape7", &T::Netscape7, &T::SetNetscape7),
      KXStringProp("Opera", &T::Opera, &T::SetOpera),
  });
  return Info;
}

// Any other source type goes to the base class's Assign.
void TKXTemplateFiles::Assign(const TKXPersistent& ASource) {
  const auto* Source = dynamic_cast<const TKXTemplateFiles*>(&ASource);
  if (!Source) return TKXPersistent::Assign(ASource);
  FDefault = Source->FDefault;
  FIE = Source->FIE;
  FNetscape6 = Source->FNetscape6;
  FNetscape7 = Source->FNetscape7;
  FOpera = Source->FOpera;
}

// ---------------------------------------------------------------------------------------------
// Master templates and language variants

std::string KXMergeMasterTemplate(std::string_view ATemplate, std::string_view AMaster) {
  // Head or body stays empty when the template lacks its opening tag; a missing closing tag
  // throws.
  std::string Head, Body;
  ElementContent(ATemplate, "<HEAD", "</HEAD", kNoHeadEnd, Head);
  ElementContent(ATemplate, "<BODY", "</BODY", kNoBodyEnd, Body);
  std::string Merged(AMaster);
  // The head content goes before the master's </HEAD>. Without one, a new HEAD element is inserted
  // after the '>' of <HTML>, or at position 0.
  if (const size_t HeadEnd = PosText("</HEAD", Merged); HeadEnd != std::string::npos) {
    Merged.insert(HeadEnd, Head);
  } else {
    const size_t Html = PosText("<HTML", Merged);
    const size_t Gt = Html == std::string::npos ? Html : Merged.find('>', Html);
    Merged.insert(Gt == std::string::npos ? 0 : Gt + 1, "<HEAD>" + Head + "</HEAD>");
  }
  std::string Result;
  Result.reserve(Merged.size() + Body.size());
  size_t At = 0;
  // Each "$body" is replaced, and At skips its 5 bytes. Master "<BODY>$body</BODY>" with body "Hi"
  // gives "<BODY>Hi</BODY>". The body is appended to Result and not scanned again.
  for (size_t Mark; (Mark = PosText("$body", Merged, At)) != std::string::npos; At = Mark + 5) {
    Result.append(Merged, At, Mark - At);
    Result += Body;
  }
  Result.append(Merged, At);
  return Result;
}

std::string KXTemplateLanguageVariant(const std::string& AFolder, const std::string& APath,
                                      std::string_view AAcceptLanguage) {
  // The first language before ',' and before '-': "de-DE,en" gives "de", and path "/tpl/Main.html"
  // becomes "/tpl/Main.de.html".
  std::string_view L = AAcceptLanguage.substr(0, AAcceptLanguage.find(','));
  L = L.substr(0, L.find('-'));
  // The language becomes part of a file name: nothing in it may lead to another folder.
  if (L.empty() || L.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return {};
  // The first dot of the whole path is used, so a dot in the folder moves the language there, and
  // the folder check below then usually rejects it.
  const size_t Dot = APath.find('.');
  if (Dot == std::string::npos) return {};
  std::string Candidate = APath.substr(0, Dot) + "." + std::string(L) + "." + APath.substr(Dot + 1);
  // The candidate must still begin with the folder.
  if (AFolder.empty() || !Candidate.starts_with(AFolder)) return {};
  return Candidate;
}

// ---------------------------------------------------------------------------------------------
// TKXTemplateProcessorHTML

const TKXClassInfo& TKXTemplateProcessorHTML::StaticClassInfo() {
  using T = TKXTemplateProcessorHTML;
  static const TKXClassInfo Info = KXClass<T, TKXContainerLayout>("TKXTemplateProcessorHTML").Props({
      KXBoolProp("MasterFormTag", &T::MasterFormTag, &T::SetMasterFormTag),
      KXEnumProp("TagType", &T::TagType, &T::SetTagType, TagTypeInfo()),
      KXObjectProp("Templates", &T::Templates),
      KXEventProp("OnUnknownTag", &T::OnUnknownTag),
      KXEventProp("OnBeforeProcess", &T::OnBeforeProcess),
      KXEventProp("OnAfterProcess", &T::OnAfterProcess),
      KXBoolProp("RenderStyles", &T::RenderStyles, &T::SetRenderStyles),
  });
  return Info;
}

TKXTemplateProcessorHTML::TKXTemplateProcessorHTML(TKXComponent* AOwner) : TKXContainerLayout(AOwner) {
  (void)GRegistered;
  // A flow layout that allows no frames; the browser stays unknown until Initialize.
  FAllowFrames = false;
  FLayoutType = ltFlow;
  FBrowser = brUnknown;
}

std::string TKXTemplateProcessorHTML::TemplatePathname() const {
  const std::string Dir = TemplateDirOf(CurrentSession());
  if (Dir.empty()) return {};
  // Without a default name, the container's class name is used: the first '.' and a leading T or t
  // are dropped, and ".html" is added, so "TMainForm" becomes "MainForm.html". It is kept only if
  // that file exists.
  if (FTemplates.Default().empty() && FContainer) {
    std::string Name = FContainer->ContainerClassname();
    if (const size_t Dot = Name.find('.'); Dot != std::string::npos) Name.erase(Dot, 1);
    if (!Name.empty() && (Name[0] == 'T' || Name[0] == 't')) Name.erase(0, 1);
    Name += ".html";
    if (KXTemplateFileExists(Dir, Name)) FTemplates.SetDefault(Name);
  }
  const std::string* Own = FBrowser == brNetscape6 ? &FTemplates.Netscape6()
                           : FBrowser == brNetscape7 ? &FTemplates.Netscape7()
                           : FBrowser == brIE        ? &FTemplates.IE()
                           : FBrowser == brOpera     ? &FTemplates.Opera()
                                                     : nullptr;
  // A browser's own name wins when set; otherwise the default, which may be empty, leaving the
  // folder alone.
  return Dir + (Own && !Own->empty() ? *Own : FTemplates.Default());
}

bool TKXTemplateProcessorHTML::Able() const {
  if (!FEnabled) return false;
  // A handler can supply the text, so no file is needed.
  if (OnBeforeProcess) return true;
  const std::string Dir = TemplateDirOf(CurrentSession());
  const std::string Path = TemplatePathname();
  // A path no longer than the folder means no name applied.
  return Path.size() > Dir.size() && KXTemplateFileExists(Dir, Path.substr(Dir.size()));
}

std::string TKXTemplateProcessorHTML::RenderStyle(IKXHTML40Control& AControl, TKXBrowser) {
  // Whether a control is a region depends on its class alone, and the cross-cast that tells
  // costs more than the rest of a control's style: it is asked once per class and thread.
  thread_local std::vector<std::pair<const std::type_info*, bool>> Regions;
  const std::type_info* Class = &typeid(AControl);
  // type_info objects are compared by value, since pointers to them may differ for the same type.
  auto It = std::find_if(Regions.begin(), Regions.end(), [&](const auto& AKnown) { return *AKnown.first == *Class; });
  if (It == Regions.end()) It = Regions.insert(Regions.end(), {Class, dynamic_cast<IKXHTML40Container*>(&AControl) != nullptr});
  // Regions flow relative to their place in the template; other controls get no placement.
  return It->second ? "position:relative;" : std::string();
}

void TKXTemplateProcessorHTML::ProcessControl(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext,
                                              TKXComponent40Context& AContext) {
  const TKXComponentFaces& F = AContext.Faces();
  if (TKXHTMLTag* T = AContext.HTMLTag(); T && F.Base && F.Html40) {
    TKXTagParamsStringList& Params = T->Params();
    // The control's CSS class replaces whatever class the tag had.
    Params.SetValue("class", F.Html40->RenderCSSClass(AContext));
    const std::string Style = Params.Values("style");
    if (const int I = Params.IndexOfName("style"); I >= 0) Params.Delete(I);
    // The style param is rewritten as the control's style plus the template's non-placement
    // declarations, and is dropped entirely when RenderStyles is off.
    if (FRenderStyles) T->AddStringParam("STYLE", F.Html40->RenderStyle(&AContext) + KeptDeclarations(Style));
  }
  TKXContainerLayout::ProcessControl(AContainerContext, APageContext, AContext);
}

std::shared_ptr<const TKXTemplateText> TKXTemplateProcessorHTML::LoadTemplate(const std::string& APath,
                                                                          TKXPageContext40& APageContext) {
  TKXApplication* S = APageContext.WebApplication();
  const std::string Dir = TemplateDirOf(S);
  std::unique_ptr<TSkStream> Held;   // freed on every path, also when a handler fails
  std::shared_ptr<const TKXTemplateText> Text;
  // The handler gets the stream by pointer and may replace or null it. Held gives it up while the
  // handler runs and takes back whatever pointer is left, also on a throw.
  auto Before = [&](TSkStream* AGiven) {
    Held.reset(AGiven);
    TSkStream* Variable = Held.release();
    try {
      OnBeforeProcess(Variable);
    } catch (...) {
      Held.reset(Variable);
      throw;
    }
    Held.reset(Variable);
  };
  // The cache is read by the name relative to the folder.
  if (APath.size() > Dir.size()) Text = KXTemplateCache().Read(Dir, APath.substr(Dir.size()));
  const bool File = Text != nullptr;
  if (File) {
    if (OnBeforeProcess) {
      auto* Stream = new TSkMemoryStream();
      // The handler sees the file's text in a memory stream. Its result is read back through
      // KXTemplateTextToUTF8, while a stream supplied without a file is taken as is.
      Stream->SetDataString(Text->Text());
      Before(Stream);
      // A handler that nulls the stream leaves the cached text in place.
      if (Held) {
        Held->SetPosition(0);
        Text = std::make_shared<const TKXTemplateText>(KXTemplateTextToUTF8(Held->ReadAll()));
      }
    }
  } else if (OnBeforeProcess) {
    // Without a file the handler gets null and must supply a stream itself.
    Before(nullptr);
    if (Held) {
      Held->SetPosition(0);
      Text = std::make_shared<const TKXTemplateText>(Held->ReadAll());
    }
  }
  if (!File && !Held)
    // Able chose this processor, so the page has no other layout: an empty page would pass for one.
    throw EKXException("Cannot open the template file " + (APath.size() > Dir.size() ? APath.substr(Dir.size()) : APath));
  // Only forms are merged, and only when the active master template can be read.
  if (S && dynamic_cast<IKXHTML40Form*>(FContainer)) {
    const std::string Master = S->GetActiveMasterTemplate();
    if (const std::shared_ptr<const TKXTemplateText> MasterText = KXTemplateCache().Read(Dir, Master))
      Text = std::make_shared<const TKXTemplateText>(KXMergeMasterTemplate(Text->Text(), MasterText->Text()));
  }
  return Text;
}

void TKXTemplateProcessorHTML::Process(TKXRenderStream& AStream, TKXContainerContext& AContainerContext,
                                       TKXPageContext40& APageContext) {
  TKXApplication* S = APageContext.WebApplication();
  // The session's browser when there is a session, else the page context's.
  Initialize(S ? S->Browser() : APageContext.Browser());
  std::string Path = TemplatePathname();
  if (TWebRequest* Request = S ? S->Request() : nullptr) {
    const std::string Dir = TemplateDirOf(S);
    const std::string Variant = KXTemplateLanguageVariant(Dir, Path, Request->GetFieldByName("Accept-Language"));
    // The language variant is used only when its file exists.
    if (!Variant.empty() && KXTemplateFileExists(Dir, Variant.substr(Dir.size()))) Path = Variant;
  }
  const std::shared_ptr<const TKXTemplateText> Text = LoadTemplate(Path, APageContext);
  // The outline comes from the loaded text, in the mode of the current tag type.
  ProcessOutlined(AStream, Text->Text(), Text->Outline(FTagType == ttKexalo), AContainerContext, APageContext);
  DoAfterProcess(AStream);
}

void TKXTemplateProcessorHTML::ProcessStream(TKXRenderStream& AStream, std::string_view ATemplate,
                                             TKXContainerContext& AContainerContext, TKXPageContext40& APageContext) {
  // The outline is read afresh from the given text.
  ProcessOutlined(AStream, ATemplate, TKXTemplateOutline::Read(ATemplate, FTagType == ttKexalo), AContainerContext,
                  APageContext);
}

void TKXTemplateProcessorHTML::ProcessOutlined(TKXRenderStream& AStream, std::string_view ATemplate,
                                               const TKXTemplateOutline& AOutline,
                                               TKXContainerContext& AContainerContext, TKXPageContext40& APageContext) {
  TTemplateScan Scan(*this, ATemplate, AContainerContext, APageContext);
  // CollectNames must run before Write; see the scan's fields.
  Scan.CollectNames(AOutline);
  Scan.Write(AStream);
}

void TKXTemplateProcessorHTML::DoAfterProcess(TKXRenderStream& AStream) {
  if (!OnAfterProcess) return;
  TSkStream* Variable = &AStream;
  OnAfterProcess(Variable);
  // A null stream or the page's own stream leaves the output as written.
  if (Variable == &AStream || !Variable) return;
  // A replacement stream's bytes become the whole output, and the stream is freed here.
  std::unique_ptr<TSkStream> Replacement(Variable);
  Replacement->SetPosition(0);
  const std::string Bytes = Replacement->ReadAll();
  AStream.SetSize(0);
  AStream.SetPosition(0);
  AStream.Write(Bytes.data(), Bytes.size());
}
