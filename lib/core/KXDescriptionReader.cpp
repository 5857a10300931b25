/*
 * Drives the reading of stored descriptions. A reader pushes text through its lexer into its
 * parser and applier, and keeps its first failure. The free functions pick the texts: resource
 * reads look up a class's description chain once per resource generation, read each text with a
 * fresh reader on the same instance, and call Loaded() only after every text is done. The check
 * functions read the same chain without Loaded() and collect faults instead.
 */
#include "core/KXDescriptionReader.h"

#include <algorithm>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "core/KXClasses.h"
#include "core/KXComponent.h"
#include "core/KXDescriptionCache.h"
#include "core/KXResources.h"

TKXDescriptionReader::TKXDescriptionReader(TKXComponent& ARoot) : FApplier(ARoot) {}

void TKXDescriptionReader::SetMaxValueLength(size_t AValue) {
  FLexer.SetMaxValueLength(AValue);
  FParser.SetMaxValueLength(AValue);
}

template <class F>
void TKXDescriptionReader::Guarded(F&& AStep) {
  // After a failure, every later call fails again with the kept message as EKXDescriptionError;
  // the first failure itself is rethrown with its own type.
  if (!FError.empty()) throw EKXDescriptionError(FError);
  try {
    AStep();
  } catch (const std::exception& E) {
    FError = E.what();
    throw;
  }
}

void TKXDescriptionReader::Feed(std::string_view AChunk) {
  Guarded([&] { FLexer.Feed(AChunk); });
}

void TKXDescriptionReader::Finish() {
  Guarded([&] {
    FLexer.Finish();
    // The parser's end check is reported at the lexer's final line; references are resolved last,
    // once every component the text creates exists.
    FParser.Finish(FLexer.Line());
    FApplier.ResolveReferences();
  });
}

std::shared_ptr<const TKXDescriptionReader::TScript> TKXDescriptionReader::TakeScript() {
  std::shared_ptr<const TScript> Script = FApplier.TakeScript();
  // A read that failed in any step yields null, whatever the applier recorded.
  return FError.empty() ? Script : nullptr;
}

void TKXDescriptionReader::Replay(const TScript& AScript) {
  Guarded([&] { FApplier.Replay(AScript); });
}

namespace {

void CallLoaded(const std::vector<TKXComponent*>& AComponents) {
  for (TKXComponent* C : AComponents) C->Loaded();
}

}  // namespace

void KXReadComponentText(TKXComponent& AInstance, std::string_view AText) {
  // The lock spans the read and the Loaded() calls; a fault in Feed or Finish propagates and no
  // Loaded() is called.
  std::lock_guard<std::recursive_mutex> Guard(KXStreamLoadingLock());
  TKXDescriptionReader Reader(AInstance);
  Reader.Feed(AText);
  Reader.Finish();
  CallLoaded(Reader.LoadedComponents());
}


namespace {

// The stored descriptions of a class and its ancestors, base first, each with the class it is
// stored for. Every form created looks its chain of some ten classes up by name: that is done once
// per class, and again only after new resources are registered.
struct TChainDescription {
  const TKXClassInfo* Class;
  std::string_view Text;
};

std::vector<TChainDescription> ChainDescriptions(const TKXClassInfo& AClass) {
  struct TKnown {
    uint64_t Generation;
    std::vector<TChainDescription> Descriptions;
  };
  static std::shared_mutex Lock;
  static std::unordered_map<const TKXClassInfo*, TKnown> Known;
  const uint64_t Generation = KXResourceGeneration();
  {
    std::shared_lock Guard(Lock);
    const auto It = Known.find(&AClass);
    // Only an entry built under the current resource generation is reused; otherwise the chain is
    // rebuilt and stored again.
    if (It != Known.end() && It->second.Generation == Generation) return It->second.Descriptions;
  }
  std::vector<const TKXClassInfo*> Chain;
  for (const TKXClassInfo* C = &AClass; C; C = C->Parent()) Chain.push_back(C);
  std::vector<TChainDescription> Descriptions;
  // Walking the chain backwards puts the base first; classes without a resource are left out, so
  // the result may be empty.
  for (auto C = Chain.rbegin(); C != Chain.rend(); ++C)
    if (const std::optional<std::string_view> Text = KXFindResource((*C)->Name())) Descriptions.push_back({*C, *Text});
  std::unique_lock Guard(Lock);
  Known[&AClass] = TKnown{Generation, Descriptions};
  return Descriptions;
}

}  // namespace

void KXReadComponentResource(TKXComponent& AInstance) {
  const std::vector<TChainDescription> Descriptions = ChainDescriptions(AInstance.ClassInfo());
  if (Descriptions.empty()) throw EKXResNotFound(AInstance.ClassName() + " not found.");
  std::vector<TKXComponent*> Loaded;
  for (const TChainDescription& D : Descriptions) {
    TKXDescriptionReader Reader(AInstance);
    // One cache serves every call and every class; Read is handed the fresh reader and the text.
    static TKXDescriptionCache Cache;
    Cache.Read(Reader, D.Text);
    // A component created or reused by several texts of the chain is kept once, at its first
    // place, so it gets Loaded() once.
    for (TKXComponent* L : Reader.LoadedComponents())
      if (std::find(Loaded.begin(), Loaded.end(), L) == Loaded.end()) Loaded.push_back(L);
  }
  CallLoaded(Loaded);
}

namespace {

void CheckFieldsFilled(TKXComponent& AInstance, const std::string& AResource) {
  for (const TKXClassInfo* C = &AInstance.ClassInfo(); C; C = C->Parent())
    for (const TKXFieldInfo& F : C->OwnFields())
      if (!F.Get(AInstance))
        throw EKXDescriptionError(AResource + ": Field " + F.Name + " of " + AInstance.ClassName() +
                                  " is not filled: the description has no control of that name");
}

}  // namespace

void KXCheckComponentResource(TKXComponent& AInstance) {
  std::lock_guard<std::recursive_mutex> Guard(KXStreamLoadingLock());
  std::string Last;
  for (const TChainDescription& D : ChainDescriptions(AInstance.ClassInfo())) {
    // Last names the class whose text is being read, so each fault is prefixed with it; after the
    // loop it is the most derived class that has a description.
    Last = D.Class->Name();
    TKXDescriptionReader Reader(AInstance);
    Reader.SetSkipForeignReferences(true);
    try {
      Reader.Feed(D.Text);
      Reader.Finish();
    } catch (const std::exception& E) {
      throw EKXDescriptionError(Last + ": " + E.what());
    }
  }
  // Empty only when no class of the chain has a description.
  if (Last.empty()) throw EKXResNotFound(AInstance.ClassName() + " not found.");
  CheckFieldsFilled(AInstance, Last);
}

std::vector<std::string> KXCheckStoredDescriptions(const std::vector<const TKXClassInfo*>& ABases) {
  std::vector<std::string> Faults;
  for (const TKXClassInfo* C : KXClassRegistry().Classes()) {
    const bool IsBase = std::find(ABases.begin(), ABases.end(), C) != ABases.end();
    const bool Derives = std::any_of(ABases.begin(), ABases.end(), [C](const TKXClassInfo* B) { return C->InheritsFrom(*B); });
    // Skipped: the bases themselves, classes that derive from none of them, and classes that
    // cannot be created.
    if (IsBase || !Derives || !C->CanCreate()) continue;
    try {
      // Made without an owner and freed by the unique_ptr when the iteration ends, also after a
      // fault; a construction fault is reported like a check fault.
      std::unique_ptr<TKXComponent> Instance(C->Construct(nullptr));
      KXCheckComponentResource(*Instance);
    } catch (const std::exception& E) {
      Faults.push_back(E.what());
    }
  }
  return Faults;
}

std::recursive_mutex& KXStreamLoadingLock() {
  // Constructed on first use and shared by all threads.
  static std::recursive_mutex Lock;
  return Lock;
}

