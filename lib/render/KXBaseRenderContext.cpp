/*
 * Holds the render state of components and of the containers they sit in. A TKXComponent40Context
 * collects one component's HTML tag, script sections and extra parameters. It passes script files,
 * styles and validations on to the page context when there is one. A TKXContainerContext owns the
 * component contexts placed in it and indexes each one under up to three names: its HTML name, its
 * qualified name and its plain name. It finds components by those names, or through nested
 * containers by dotted names. KeepNamesOnly frees the render data once it is no longer needed and
 * leaves the names searchable.
 */
#include "render/KXBaseRenderContext.h"

#include <algorithm>

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "render/KXContainerLayout.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "core/KXScratch.h"
#include "SkStrUtils.h"

// ---------------------------------------------------------------------------------------------
// TKXComponent40Context

namespace {
// Used when there is no page context, so FRequest always points at a request and LineEnd reads its
// defaults.
const TKXRenderRequest kNoPage;   // a component rendered without a page: the defaults
const TKXComponentFaces kNoFaces;
}  // namespace

TKXComponent40Context::TKXComponent40Context(TKXComponent* AComponent, TKXContainerContext* AContainerContext,
                                             TKXPageContext40* APageContext)
    : TKXComponent40Context(kNoFaces, AContainerContext, APageContext) {
  // The delegated constructor first points FFaces at the empty kNoFaces. The faces built from
  // AComponent are then owned here and replace it.
  FOwnFaces = std::make_unique<const TKXComponentFaces>(AComponent);
  FFaces = FOwnFaces.get();
}

// Both script buffers are taken from TKXKeptStrings and given back in the destructor.
TKXComponent40Context::TKXComponent40Context(const TKXComponentFaces& AFaces, TKXContainerContext* AContainerContext,
                                             TKXPageContext40* APageContext)
    : FFaces(&AFaces),
      FContainerContext(AContainerContext),
      FWebApplication(APageContext ? APageContext->WebApplication() : nullptr),
      FPageContext(APageContext),
      FRequest(APageContext ? &APageContext->Request() : &kNoPage),
      FJavaScript(TKXKeptStrings::Take()),
      FKXCLInitProc(TKXKeptStrings::Take()) {}

TKXComponent40Context::~TKXComponent40Context() {
  // The context owns its tag until ReleaseHTMLTag hands it to the caller.
  delete FMLTag;
  TKXKeptStrings::Give(std::move(FJavaScript));
  TKXKeptStrings::Give(std::move(FKXCLInitProc));
}

const std::string& TKXComponent40Context::HTMLName() const {
  // The name is read from the base face once and cached. With no base face it stays empty and is
  // not asked again.
  if (!FHTMLNameKnown) {
    if (FFaces->Base) FHTMLName = FFaces->Base->HTMLName();
    FHTMLNameKnown = true;
  }
  return FHTMLName;
}

void TKXComponent40Context::SetHTMLTag(TKXHTMLTag* ATag) {
  // Setting the current tag again must not delete it. Any other tag deletes the old one and takes
  // its place.
  if (ATag == FMLTag) return;
  delete FMLTag;
  FMLTag = ATag;
}

TKXHTMLTag* TKXComponent40Context::ReleaseHTMLTag() {
  // Ownership passes to the caller, and the destructor then has nothing to delete.
  TKXHTMLTag* T = FMLTag;
  FMLTag = nullptr;
  return T;
}

void TKXComponent40Context::SetExtraParam(const std::string& AName, const std::string& AValue) {
  // Duplicate names are kept, each call adding a pair in order.
  FExtraParams.emplace_back(AName, AValue);
}

namespace {

void AppendLine(std::string& ASection, std::initializer_list<std::string_view> APieces, const std::string& AEOL) {
  // The line end is added only when AppendAll returns a positive count, so empty code adds no
  // blank line.
  if (AppendAll(ASection, APieces) > 0) ASection += AEOL;
}

// Script code ends with a line end unless it ends with one of its own.
void AppendScript(std::string& ASection, std::initializer_list<std::string_view> APieces, const std::string& AEOL) {
  const size_t Size = AppendAll(ASection, APieces);
  // The line end is skipped only when more than two characters were appended and the section
  // already ends with it. Appending "a();\n" with "\n" as line end adds nothing more, while
  // appending "" still adds the line end.
  if (!(Size > 2 && !AEOL.empty() && EndsText(AEOL, ASection))) ASection += AEOL;
}

}  // namespace

void TKXComponent40Context::AddToInitProc(const std::string& ACode) { AppendLine(FInitProc, {ACode}, FRequest->LineEnd); }
void TKXComponent40Context::AddToInitProcDoLastCode(const std::string& ACode) { AppendLine(FInitProcDoLastCode, {ACode}, FRequest->LineEnd); }
void TKXComponent40Context::AddToKXCLInitProc(const std::string& ACode) { AppendLine(FKXCLInitProc, {ACode}, FRequest->LineEnd); }
void TKXComponent40Context::AddToKXCLInitProc(std::initializer_list<std::string_view> APieces) {
  AppendLine(FKXCLInitProc, APieces, FRequest->LineEnd);
}
void TKXComponent40Context::AddToJavaScriptOnce(const std::string& ACode) { AppendScript(FJavaScript, {ACode}, FRequest->LineEnd); }
void TKXComponent40Context::AddToJavaScriptOnce(std::initializer_list<std::string_view> APieces) {
  AppendScript(FJavaScript, APieces, FRequest->LineEnd);
}
void TKXComponent40Context::AppendRenderedCode(std::string_view AJavaScript, std::string_view AKXCLInitProc) {
  // Code already rendered elsewhere is appended as it is, with no line ends added.
  FJavaScript += AJavaScript;
  FKXCLInitProc += AKXCLInitProc;
}
// No line end is added here either.
void TKXComponent40Context::AddToUpdateInitProc(const std::string& ACode) { FUpdateInitProc += ACode; }
void TKXComponent40Context::AddScriptFile(const std::string& AFile) {
  // Without a page context, script files, styles and validations are dropped.
  if (FPageContext) FPageContext->AddScriptFile(AFile);
}
void TKXComponent40Context::AddStyle(const std::string& AStyle) {
  if (FPageContext) FPageContext->AddStyle(AStyle);
}
void TKXComponent40Context::AddValidation(const std::string& ACondition, const std::string& AMsg) {
  if (FPageContext) FPageContext->AddValidation(ACondition, AMsg);
}

void TKXComponent40Context::CacheImage(const std::string& AName, const std::string& AURL) {
  // The image is declared once in the page script under the name GImageCache_ followed by AName.
  AddToJavaScriptOnce("GImageCache_" + AName + "=new Image();" + LineEnd() + "GImageCache_" + AName + ".src=\"" + AURL +
                      "\";");
  // Only a partial update also assigns the image to KXTop().document in the init code.
  if (FPageContext && FPageContext->UpdateMode() == umPartial)
    AddToInitProc("KXTop().document.GImageCache_" + AName + "=GImageCache_" + AName + ";");
}

// ---------------------------------------------------------------------------------------------
// TKXContainerContext

TKXContainerContext::TKXContainerContext(TKXApplication* AWebApplication) : FWebApplication(AWebApplication) {}

TKXContainerContext::~TKXContainerContext() {
  // Each placed context is owned here. KeepNamesOnly sets the pointers to null after deleting
  // them, so none is deleted twice.
  for (TPlaced& P : FPlaced) delete P.Context;
}

void TKXContainerContext::SetLayoutManager(TKXContainerLayout* ALayout) {
  FLayout = ALayout;
  // FDefaultLayout records, by type, whether the layout is a form's default layout manager.
  FDefaultLayout = KXCast<TKXLayoutMgrForm>(ALayout) != nullptr;
}

bool TKXContainerContext::IsPlainOwner(TKXComponent* AOwner) {
  // A component is named without its owner's name when the owner is unnamed, is a form or is the
  // application.
  return AOwner->Name().empty() || KXCast<IKXForm>(AOwner) || KXCast<TKXApplication>(AOwner);
}

std::string TKXContainerContext::QualifiedName(TKXComponent* AComponent) {
  TKXComponent* Owner = AComponent->Owner();
  if (!Owner || IsPlainOwner(Owner)) return AComponent->Name();
  // A KXFrameRegion adds no part of its own and takes its owner's qualified name. Edit1 owned by a
  // named component Panel1, which a form owns, gets "Panel1.Edit1".
  if (AComponent->Name() == "KXFrameRegion") return QualifiedName(Owner);
  return QualifiedName(Owner) + "." + AComponent->Name();
}

void TKXContainerContext::Reserve(size_t AMore) {
  // The placed list, the alias list and the index grow together, so all three are reserved.
  FPlaced.reserve(FPlaced.size() + AMore);
  FAliases.reserve(FAliases.size() + AMore);
  FAliasIndex.Reserve(FAliasIndex.Count() + AMore);
}

bool TKXContainerContext::AddComponent(TKXComponent40Context* AContext, TKXHTMLTag* ATag, bool AFreeContext) {
  bool Added = false;
  TKXComponent* C = AContext->Component();
  // The tag goes to the context even when the component is not added, and it is deleted with the
  // context.
  if (ATag) AContext->SetHTMLTag(ATag);
  // Only a component with a base face is registered.
  if (AContext->Faces().Base) {
    // The index compares names without regard to case: they are registered as they are.
    const std::string& Name = AContext->HTMLName();
    const int At = IndexOfAlias(Name);
    // A name already mapped to this same component is not placed again. A name mapped to another
    // component still gets a new entry.
    if (At < 0 || FAliases[static_cast<size_t>(At)].second.Component != C) {
      // Placed is copied into FPlaced and into each alias, so every entry refers to the same
      // context, which is owned through FPlaced.
      const TPlaced Placed{C, AContext};
      FPlaced.push_back(Placed);
      auto AddAlias = [&](const std::string& AAlias) {
        // The index stores the position the alias is about to take in FAliases.
        FAliasIndex.Add(AAlias, FAliases.size());
        FAliases.emplace_back(AAlias, Placed);
      };
      AddAlias(Name);
      // Under a form (the usual owner of all of a container's components) the qualified name
      // is the plain name: the owner is asked once per context, not once per component.
      TKXComponent* Owner = C->Owner();
      if (Owner && Owner != FPlainOwner && IsPlainOwner(Owner)) FPlainOwner = Owner;
      const std::string Qualified = Owner && Owner == FPlainOwner ? C->Name() : QualifiedName(C);
      // When the qualified name differs from the HTML name, both it and the plain name are added
      // as aliases.
      if (!SameText(Qualified, Name)) {
        AddAlias(Qualified);
        AddAlias(C->Name());
      }
      Added = true;
      if (IKXInputControl* Input = AContext->Faces().Input)
        if (Input->ControlEncode() > FControlEncode) FControlEncode = Input->ControlEncode();
    }
  }
  // A context that was not added is deleted only when AFreeContext passes its ownership here.
  // Otherwise the caller keeps it.
  if (!Added && AFreeContext) delete AContext;
  return Added;
}

void TKXContainerContext::RemoveComponent(TKXComponent40Context* AContext) {
  // The context is not deleted here.
  std::erase_if(FPlaced, [AContext](const TPlaced& P) { return P.Context == AContext; });
  std::erase_if(FAliases, [AContext](const auto& A) { return A.second.Context == AContext; });
  // The index holds positions in FAliases, which move after erasing, so it is rebuilt from
  // scratch.
  FAliasIndex.Clear();
  for (size_t I = 0; I < FAliases.size(); ++I) FAliasIndex.Add(FAliases[I].first, I);
}

int TKXContainerContext::IndexOfAlias(const std::string& AName) const {
  return FAliasIndex.Find(AName);
}

TKXContainerContext* TKXContainerContext::SubContext(const std::string& AUpperName, std::string& ARest) const {
  // For "PANEL1.EDIT1.X", the alias PANEL1 must be a container with its own context, and ARest
  // gets "EDIT1.X" to look up there.
  const size_t Dot = AUpperName.find('.');
  if (Dot == std::string::npos) return nullptr;
  const int At = IndexOfAlias(AUpperName.substr(0, Dot));
  if (At < 0) return nullptr;
  auto* Container = KXCast<IKXBaseContainer>(FAliases[static_cast<size_t>(At)].second.Component);
  if (!Container || !Container->ContainerContext()) return nullptr;
  ARest = AUpperName.substr(Dot + 1);
  return Container->ContainerContext();
}

TKXComponent* TKXContainerContext::FindComponent(const std::string& AName) const {
  // The name is looked up in this order: an exact alias here, then a dotted path through
  // sub-containers, then, for names without a dot, every placed container's context, depth first.
  const std::string Upper = UpperCase(AName);
  const int At = IndexOfAlias(Upper);
  if (At >= 0) return FAliases[static_cast<size_t>(At)].second.Component;
  std::string Rest;
  if (TKXContainerContext* Sub = SubContext(Upper, Rest)) return Sub->FindComponent(Rest);
  // A dotted name whose first part is not a container here is not searched for in nested
  // containers.
  if (Upper.find('.') != std::string::npos) return nullptr;
  // Checking Sub != this skips a container that shares this context, which would otherwise recurse
  // forever.
  for (const TPlaced& P : FPlaced)
    if (auto* Container = KXCast<IKXBaseContainer>(P.Component))
      if (TKXContainerContext* Sub = Container->ContainerContext(); Sub && Sub != this)
        if (TKXComponent* Found = Sub->FindComponent(Upper)) return Found;
  return nullptr;
}

TKXComponent40Context* TKXContainerContext::FindContext(const std::string& AName) const {
  const std::string Upper = UpperCase(AName);
  const int At = IndexOfAlias(Upper);
  // After KeepNamesOnly this context is null, so FindContext and FindTag return nullptr even for a
  // name that is found.
  if (At >= 0) return FAliases[static_cast<size_t>(At)].second.Context;
  std::string Rest;
  if (TKXContainerContext* Sub = SubContext(Upper, Rest)) return Sub->FindContext(Rest);
  return nullptr;
}

TKXHTMLTag* TKXContainerContext::FindTag(const std::string& AName) const {
  TKXComponent40Context* C = FindContext(AName);
  return C ? C->HTMLTag() : nullptr;
}

void TKXContainerContext::KeepNamesOnly() {
  for (TPlaced& P : FPlaced) {
    // The sub-container is reached through this context's faces, so it is trimmed before this
    // context is deleted.
    if (!P.Context) continue;
    if (IKXBaseContainer* Container = P.Context->Faces().Container)
      if (TKXContainerContext* Sub = Container->ContainerContext(); Sub && Sub != this) Sub->KeepNamesOnly();
    delete P.Context;
    P.Context = nullptr;
  }
  // Aliases hold copies of the placed entries, so their context pointers are cleared too.
  // Components and names stay for FindComponent.
  for (auto& [Alias, Placed] : FAliases) Placed.Context = nullptr;
  FPlaced.shrink_to_fit();
  FAliases.shrink_to_fit();
  FAliasIndex.ShrinkToFit();
  // Swapping with an empty vector deletes the markup tags and frees the list's storage.
  std::vector<std::unique_ptr<TKXMarkupLanguageTag>>().swap(FMarkupTagList);
  // The layout's head content is freed the same way, by swapping it with an empty string.
  if (FLayout) std::string().swap(FLayout->HeadContent());
}

void TKXContainerContext::AddMarkupTag(TKXMarkupLanguageTag* ATag) {
  // Null tags are ignored. The list owns every other tag, and KeepNamesOnly deletes them.
  if (ATag) FMarkupTagList.emplace_back(ATag);
}
