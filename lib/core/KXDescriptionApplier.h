#pragma once
// Applies what the parser read to a root component: opens object blocks (the root itself, then
// components it owns, created or reused), sets property values through the class tables, binds
// events to the root's methods and resolves component references once the text is finished.
// What it did can be recorded as steps and replayed onto another root of the same class without
// lexing and parsing the text again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKXComponent;
class TKXPersistent;
struct TKXPropInfo;

enum class TKXValueKind { Integer, Float, Ident, String, Set, List };

struct TKXDescriptionValue {
  TKXValueKind Kind;
  int64_t Int = 0;
  double Float = 0;
  std::string Text{};
  std::vector<std::string> Items{};
};

// The recorded steps of one read. They name objects and properties, never the components of one
// root.
struct TKXDescriptionScript;

class TKXDescriptionApplier {
public:
  explicit TKXDescriptionApplier(TKXComponent& ARoot);
  ~TKXDescriptionApplier();

  size_t MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(size_t AValue) { FMaxDepth = AValue; }
  void SetSkipForeignReferences(bool AValue) { FSkipForeignReferences = AValue; }

  // Each raises EKXDescriptionError "Line n: ..." at a fault, ALine being the line named; a
  // setter's or constructor's own exception is raised as one with its message.
  // Opens the block of the object AName (empty: unnamed) of class AClass.
  void OpenObject(const std::string& AName, const std::string& AClass, int ALine);
  // Closes the innermost block; answers whether that was the root's.
  bool CloseObject(int ALine);
  // Sets the dotted property path AProperty of the innermost block's object.
  void ApplyValue(const std::string& AProperty, const TKXDescriptionValue& AValue, int ALine);
  // Assigns the component references, which may name blocks that came later.
  void ResolveReferences();

  const std::vector<TKXComponent*>& LoadedComponents() const { return FLoaded; }

  // Records the steps from here on.
  void StartRecording();
  // The recorded steps when the root's block was closed and no reference is left; else none.
  std::shared_ptr<const TKXDescriptionScript> TakeScript();
  // Applies the steps, then resolves the references, with the same faults at the same lines as
  // the read they were recorded from.
  void Replay(const TKXDescriptionScript& AScript);

private:
  friend struct TKXDescriptionScript;   // holds the steps
  struct TStep;
  struct TReference {
    TKXPersistent* Object;
    const TKXPropInfo* Prop;
    std::string Name;
    int Line;
  };

  // Runs AStep with faults reported at ALine (or the line AStep moved it to).
  template <class F>
  void AtLine(int ALine, F&& AStep);
  // AStep: the recorded step being replayed (read only: replays run side by side).
  void Open(const std::string& AName, const std::string& AClass, const TStep* AStep);
  bool Close();
  void Apply(const std::string& AProperty, const TKXDescriptionValue& AValue, const TStep* AStep);
  void Resolve();
  std::string FreeRootName(const std::string& AName) const;
  [[noreturn]] void Fail(const std::string& AMessage) const;

  TKXComponent& FRoot;
  size_t FMaxDepth = 32;
  bool FSkipForeignReferences = false;
  int FErrorLine = 1;
  bool FRootClosed = false;
  std::vector<TKXComponent*> FFrames;
  std::vector<TKXComponent*> FLoaded;
  std::vector<TReference> FReferences;
  std::shared_ptr<TKXDescriptionScript> FScript;   // being recorded
};
