#include "core/KXDescriptionApplier.h"

#include <climits>

#include "core/KXClasses.h"
#include "core/KXComponent.h"
#include "core/KXException.h"
#include "core/KXGlobal.h"
#include "SkStrUtils.h"

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

std::vector<std::string> SplitPath(std::string_view APath) { return SplitString(APath, '.'); }

// A reference naming another root, as in "KXForm2.KXEdit1", names a form of the current session.
TKXComponent* FindGlobal(std::string_view AName) {
  IKXSessionScope* Session = CurrentSessionScope();
  return Session ? Session->FindSessionComponent(AName) : nullptr;
}

}  // namespace

// One thing done to the root: open an object block, apply a value, close a block. A value step
// keeps the properties its path resolved to, for the classes it met, so that a replay onto
// objects of the same classes looks nothing up by name.
struct TKXDescriptionApplier::TStep {
  enum class TKind { Open, Value, End } Kind;
  int Line;   // the line faults of this step are reported at
  std::string Name{}, Class{};   // Open: object name and class; Value: property path in Name
  TKXDescriptionValue Value{TKXValueKind::Integer};
  std::vector<std::string> Parts{};   // Value: the path's parts
  std::vector<std::pair<const TKXClassInfo*, const TKXPropInfo*>> Resolved{};
  // Filled as the step is recorded, so a replay looks nothing up by name: Open: the class;
  // Value: the ordinal an enumeration, set or colour identifier stands for in OrdinalProp.
  const TKXClassInfo* ClassRef = nullptr;
  const TKXPropInfo* OrdinalProp = nullptr;
  int64_t Ordinal = 0;
};

struct TKXDescriptionScript {
  std::vector<TKXDescriptionApplier::TStep> Steps;
};

TKXDescriptionApplier::TKXDescriptionApplier(TKXComponent& ARoot) : FRoot(ARoot) {}

TKXDescriptionApplier::~TKXDescriptionApplier() = default;

void TKXDescriptionApplier::Fail(const std::string& AMessage) const {
  throw EKXDescriptionError("Line " + IntToStr(FErrorLine) + ": " + AMessage);
}

template <class F>
void TKXDescriptionApplier::AtLine(int ALine, F&& AStep) {
  FErrorLine = ALine;
  try {
    AStep();
  } catch (const EKXDescriptionError&) {
    throw;
  } catch (const std::exception& E) {
    // Setters and constructors raise plain messages; say where they came from.
    throw EKXDescriptionError("Line " + IntToStr(FErrorLine) + ": " + E.what());
  }
}

void TKXDescriptionApplier::OpenObject(const std::string& AName, const std::string& AClass, int ALine) {
  AtLine(ALine, [&] { Open(AName, AClass, nullptr); });
}

bool TKXDescriptionApplier::CloseObject(int ALine) {
  if (FScript) FScript->Steps.push_back(TStep{TStep::TKind::End, ALine, {}, {}});
  return Close();
}

void TKXDescriptionApplier::ApplyValue(const std::string& AProperty, const TKXDescriptionValue& AValue, int ALine) {
  AtLine(ALine, [&] { Apply(AProperty, AValue, nullptr); });
}

void TKXDescriptionApplier::ResolveReferences() {
  AtLine(FErrorLine, [&] { Resolve(); });
}

void TKXDescriptionApplier::StartRecording() { FScript = std::make_shared<TKXDescriptionScript>(); }

std::shared_ptr<const TKXDescriptionScript> TKXDescriptionApplier::TakeScript() {
  if (!FRootClosed || !FReferences.empty()) FScript.reset();
  return std::move(FScript);
}

void TKXDescriptionApplier::Replay(const TKXDescriptionScript& AScript) {
  for (const TStep& S : AScript.Steps) {
    switch (S.Kind) {
      case TStep::TKind::Open:
        AtLine(S.Line, [&] { Open(S.Name, S.Class, &S); });
        break;
      case TStep::TKind::Value:
        AtLine(S.Line, [&] { Apply(S.Name, S.Value, &S); });
        break;
      case TStep::TKind::End:
        FErrorLine = S.Line;
        Close();
        break;
    }
  }
  FRootClosed = true;
  ResolveReferences();
}

bool TKXDescriptionApplier::Close() {
  FFrames.pop_back();
  FRootClosed = FFrames.empty();
  return FRootClosed;
}

void TKXDescriptionApplier::Resolve() {
  for (const TReference& R : FReferences) {
    FErrorLine = R.Line;
    std::vector<std::string> Parts = SplitPath(R.Name);
    TKXComponent* Found = FRoot.FindComponent(Parts[0]);
    if (!Found && SameText(FRoot.Name(), Parts[0])) Found = &FRoot;
    if (!Found && FSkipForeignReferences && Parts.size() > 1) continue;
    if (!Found) Found = FindGlobal(Parts[0]);
    for (size_t I = 1; Found && I < Parts.size(); ++I) Found = Found->FindComponent(Parts[I]);
    if (!Found) Fail("Component " + R.Name + " not found");
    if (!R.Prop->SetComponent(*R.Object, Found)) Fail(R.Name + " cannot be assigned to " + R.Prop->Name);
  }
  FReferences.clear();
}

void TKXDescriptionApplier::Open(const std::string& AName, const std::string& AClass, const TStep* AStep) {
  TStep* Recorded = nullptr;
  if (FScript) {
    FScript->Steps.push_back(TStep{TStep::TKind::Open, FErrorLine, AName, AClass});
    Recorded = &FScript->Steps.back();
  }
  if (FFrames.size() >= FMaxDepth)
    Fail("Objects nested deeper than " + IntToStr(static_cast<int64_t>(FMaxDepth)) + " levels");
  TKXComponent* C = nullptr;
  if (FFrames.empty()) {
    if (!FRoot.ClassInfo().InheritsFrom(AClass))
      Fail("A " + AClass + " description cannot be applied to a " + FRoot.ClassName());
    C = &FRoot;
    if (!AName.empty() && !SameText(FRoot.Name(), AName)) FRoot.SetName(FreeRootName(AName));
  } else {
    const TKXClassInfo* Class = AStep && AStep->ClassRef ? AStep->ClassRef : KXClassRegistry().FindClass(AClass);
    if (!Class) Fail("Class " + AClass + " not found");
    if (Recorded) Recorded->ClassRef = Class;
    C = FRoot.FindComponent(AName);
    if (C) {
      // Made by the root's constructor or an ancestor's description: read into it.
      if (!C->ClassInfo().InheritsFrom(*Class)) Fail("A component named " + AName + " already exists.");
    } else {
      if (!Class->CanCreate()) Fail("Class " + AClass + " cannot be created.");
      C = Class->Create(&FRoot);
      try {
        C->SetName(AName);
      } catch (...) {
        delete C;
        throw;
      }
    }
    C->SetParentComponent(FFrames.back());
  }
  C->BeginLoading();
  bool Seen = false;
  for (TKXComponent* L : FLoaded) Seen = Seen || L == C;
  if (!Seen) FLoaded.push_back(C);
  FFrames.push_back(C);
}

// A second instance under the same owner gets Name_1, Name_2...: the first of Name, Name_1...
// that no other component of the owner holds, found in one pass over the owner's components.
std::string TKXDescriptionApplier::FreeRootName(const std::string& AName) const {
  const TKXComponent* Owner = FRoot.Owner();
  if (!Owner) return AName;
  const size_t Count = static_cast<size_t>(Owner->ComponentCount());
  std::vector<bool> Taken(Count + 1, false);   // Count others cannot hold Count + 1 suffixes
  const std::string_view Base = AName;
  for (size_t I = 0; I < Count; ++I) {
    const TKXComponent* C = Owner->Components(static_cast<int>(I));
    if (C == &FRoot) continue;
    const std::string_view N = C->Name();
    if (N.size() < Base.size() || !SameText(N.substr(0, Base.size()), Base)) continue;
    if (N.size() == Base.size()) {
      Taken[0] = true;
      continue;
    }
    // "_" and the suffix as IntToStr writes it: digits without a leading zero.
    const std::string_view Suffix = N.substr(Base.size() + 1);
    if (N[Base.size()] != '_' || Suffix.empty() || Suffix[0] == '0' || Suffix.size() > 9) continue;
    size_t Value = 0;
    bool Digits = true;
    for (char D : Suffix) {
      Digits = Digits && IsDigit(D);
      Value = Value * 10 + static_cast<size_t>(D - '0');
    }
    if (Digits && Value < Taken.size()) Taken[Value] = true;
  }
  size_t Free = 0;
  while (Free < Taken.size() && Taken[Free]) ++Free;
  return Free == 0 ? AName : AName + "_" + IntToStr(static_cast<int64_t>(Free));
}

void TKXDescriptionApplier::Apply(const std::string& AProperty, const TKXDescriptionValue& V, const TStep* AStep) {
  const std::string& PropName = AProperty;
  TStep* Recorded = nullptr;
  if (!AStep && FScript) {
    FScript->Steps.push_back(TStep{TStep::TKind::Value, FErrorLine, PropName, {}, V, SplitPath(PropName)});
    Recorded = &FScript->Steps.back();
  }
  const TStep* Step = AStep ? AStep : Recorded;
  std::vector<std::string> OwnParts;
  const std::vector<std::string>& Parts = Step ? Step->Parts : (OwnParts = SplitPath(PropName));
  // Resolve the dotted path through nested persistents; "List.Strings" names the list itself.
  // A step remembers, as it is recorded, what each part resolved to for the class it was looked
  // up in; a replay onto another class looks that part up by name.
  TKXPersistent* Object = FFrames.back();
  const TKXPropInfo* Prop = nullptr;
  for (size_t I = 0; I < Parts.size(); ++I) {
    const TKXClassInfo* Class = &Object->ClassInfo();
    if (Step && I < Step->Resolved.size() && Step->Resolved[I].first == Class) {
      Prop = Step->Resolved[I].second;
    } else {
      Prop = Class->FindProperty(Parts[I]);
      if (Recorded && Prop && !Parts[I].empty()) {
        Recorded->Resolved.resize(I);
        Recorded->Resolved.emplace_back(Class, Prop);
      }
    }
    if (!Prop || Parts[I].empty()) Fail("Property " + PropName + " does not exist");
    if (I + 1 == Parts.size()) break;
    if (Prop->Kind == TKXPropKind::pkStrings && I + 2 == Parts.size() && SameText(Parts[I + 1], "Strings")) break;
    if (Prop->Kind != TKXPropKind::pkObject || !(Object = Prop->GetObject(*Object)))
      Fail("Property " + PropName + " does not exist");
  }
  const auto Invalid = [&] { return "Invalid value for property " + PropName; };
  // An identifier's ordinal is looked up by name as the step is recorded, and replayed from it.
  const auto Ordinal = [&](const auto& ALookUp) -> int64_t {
    if (AStep && AStep->OrdinalProp == Prop) return AStep->Ordinal;
    const int64_t Found = ALookUp();
    if (Recorded) {
      Recorded->OrdinalProp = Prop;
      Recorded->Ordinal = Found;
    }
    return Found;
  };
  switch (Prop->Kind) {
    case TKXPropKind::pkInteger:
      if (V.Kind != TKXValueKind::Integer) Fail(Invalid());
      Prop->SetOrdinal(*Object, V.Int);
      return;
    case TKXPropKind::pkBoolean:
      if (V.Kind != TKXValueKind::Ident || (!SameText(V.Text, "True") && !SameText(V.Text, "False"))) Fail(Invalid());
      Prop->SetOrdinal(*Object, SameText(V.Text, "True") ? 1 : 0);
      return;
    case TKXPropKind::pkString:
      if (V.Kind != TKXValueKind::String) Fail(Invalid());
      Prop->SetString(*Object, V.Text);
      return;
    case TKXPropKind::pkFloat:
      if (V.Kind == TKXValueKind::Integer)
        Prop->SetFloat(*Object, static_cast<double>(V.Int));
      else if (V.Kind == TKXValueKind::Float)
        Prop->SetFloat(*Object, V.Float);
      else
        Fail(Invalid());
      return;
    case TKXPropKind::pkEnum:
      Prop->SetOrdinal(*Object, Ordinal([&]() -> int64_t {
        if (V.Kind != TKXValueKind::Ident) Fail(Invalid());
        const int Ord = Prop->Enum->ValueOf(V.Text);
        if (Ord < 0) Fail(V.Text + " is not a valid " + Prop->Enum->TypeName + " value");
        return Ord;
      }));
      return;
    case TKXPropKind::pkSet:
      Prop->SetOrdinal(*Object, Ordinal([&]() -> int64_t {
        if (V.Kind != TKXValueKind::Set) Fail(Invalid());
        uint64_t Mask = 0;
        for (const std::string& Item : V.Items) {
          const int Ord = Prop->Enum->ValueOf(Item);
          if (Ord < 0 || Ord >= 64) Fail(Item + " is not a valid " + Prop->Enum->TypeName + " value");
          Mask |= uint64_t(1) << Ord;
        }
        return static_cast<int64_t>(Mask);
      }));
      return;
    case TKXPropKind::pkColor:
      Prop->SetOrdinal(*Object, Ordinal([&]() -> int64_t {
        int32_t Color = 0;
        if (V.Kind == TKXValueKind::Ident) {
          if (!KXColorNames().IdentToColor(V.Text, Color)) Fail(V.Text + " is not a valid colour");
        } else if (V.Kind == TKXValueKind::Integer && V.Int >= INT32_MIN && V.Int <= static_cast<int64_t>(UINT32_MAX)) {
          Color = static_cast<int32_t>(static_cast<uint32_t>(V.Int));
        } else {
          Fail(Invalid());
        }
        return Color;
      }));
      return;
    case TKXPropKind::pkStrings: {
      if (V.Kind != TKXValueKind::List) Fail(Invalid());
      TSkStringList List;
      for (const std::string& Item : V.Items) List.Add(Item);
      Prop->SetStrings(*Object, List);
      return;
    }
    case TKXPropKind::pkComponent:
      if (V.Kind != TKXValueKind::Ident) Fail(Invalid());
      if (SameText(V.Text, "nil")) {
        Prop->SetComponent(*Object, nullptr);
        return;
      }
      FReferences.push_back(TReference{Object, Prop, V.Text, FErrorLine});   // may name a later block
      return;
    case TKXPropKind::pkEvent: {
      if (V.Kind != TKXValueKind::Ident) Fail(Invalid());
      if (SameText(V.Text, "nil")) {
        Prop->BindEvent(*Object, nullptr, FRoot);
        return;
      }
      const TKXMethodInfo* Method = FRoot.ClassInfo().FindMethod(V.Text);
      if (!Method) Fail("Method " + V.Text + " not found in " + FRoot.ClassName());
      if (Method->Signature != Prop->EventSignature)
        Fail("Method " + V.Text + " does not match the signature of " + Prop->Name);
      Prop->BindEvent(*Object, Method, FRoot);
      return;
    }
    case TKXPropKind::pkObject:
      Fail(Invalid());
  }
}
