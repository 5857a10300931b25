#pragma once
// Reads stored descriptions, the text form of a root object's published values:
//
//   object KXForm1: TKXForm1
//     Width = 491
//     Title = 'Za'#322'aduj'
//     Font.Style = [fsBold]
//     HTMLHeaders.Strings = (
//       'a=b')
//     OnCreate = KXAppFormCreate
//     object KXButton3: TKXButton
//       Caption = 'OK'
//     end
//   end
//
// Values are applied over the constructor's defaults as the text arrives; nested blocks create
// components owned by the root and parented (SetParentComponent) by the enclosing block.
// Component references are resolved, and Loaded() called, when the text is finished.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/KXDescriptionApplier.h"
#include "core/KXDescriptionLexer.h"
#include "core/KXDescriptionParser.h"
#include "core/KXException.h"

class TKXComponent;
class TKXClassInfo;

// A class without a stored description: "%s not found." with the class name.
class EKXResNotFound : public EKXException {
public:
  using EKXException::EKXException;
};

// Reads one description into a root: the lexer's tokens go to the parser, whose blocks and values
// the applier carries out on the root.
class TKXDescriptionReader {
public:
  explicit TKXDescriptionReader(TKXComponent& ARoot);
  TKXDescriptionReader(const TKXDescriptionReader&) = delete;   // the lexer hands its tokens to this one's parser
  TKXDescriptionReader& operator=(const TKXDescriptionReader&) = delete;

  size_t MaxDepth() const { return FApplier.MaxDepth(); }
  void SetMaxDepth(size_t AValue) { FApplier.SetMaxDepth(AValue); }
  size_t MaxValueLength() const { return FLexer.MaxValueLength(); }
  // Outside a session a reference into another form ("KXForm2.KXEdit1") cannot be resolved:
  // when set, such references are skipped instead of failing (start-up checks read that way).
  void SetSkipForeignReferences(bool AValue) { FApplier.SetSkipForeignReferences(AValue); }
  void SetMaxValueLength(size_t AValue);

  // Any chunk size; raises EKXDescriptionError at the first fault (and on every call after it).
  void Feed(std::string_view AChunk);
  // End of text: checks the description is complete and resolves component references.
  // Loaded() is left to the caller (see LoadedComponents).
  void Finish();
  // The root and every component the text created or reused, in reading order.
  const std::vector<TKXComponent*>& LoadedComponents() const { return FApplier.LoadedComponents(); }

  // What a finished read did, step by step, so that the same text can be applied to another
  // root without lexing and parsing it again: the steps name objects and properties, never the
  // components of one root. Recorded when StartRecording() was called before the first Feed().
  using TScript = TKXDescriptionScript;
  void StartRecording() { FApplier.StartRecording(); }
  // The recorded steps of a read that finished without a fault; empty otherwise.
  std::shared_ptr<const TScript> TakeScript();
  // Applies ASteps as Feed() of the recorded text followed by Finish() would, with the same
  // faults at the same lines.
  void Replay(const TScript& AScript);

private:
  // Runs AStep unless an earlier one failed; a failure is kept for every later call.
  template <class F>
  void Guarded(F&& AStep);

  TKXDescriptionApplier FApplier;
  TKXDescriptionParser FParser{FApplier};
  TKXDescriptionLexer FLexer{[this](const TKXDescriptionToken& AToken) { FParser.Take(AToken); }};
  std::string FError;   // set after the first failure
};

// Applies one description text to AInstance and calls Loaded() on everything it loaded.
void KXReadComponentText(TKXComponent& AInstance, std::string_view AText);
// Applies the stored descriptions of AInstance's class: the embedded resources named after the
// class and its ancestors, ancestors first. None at all raises EKXResNotFound "%s not found.".
// Holds the stream-loading lock only while a text is parsed for the first time.
void KXReadComponentResource(TKXComponent& AInstance);

// Reads the stored descriptions of AInstance's class as KXReadComponentResource does, without
// Loaded() and without anything that needs a session, then checks the bindings: every published
// field of the class must have been filled by a control of the description. Any fault raises
// EKXDescriptionError "<resource>: Line n: message" (or "<resource>: message"); a class without
// any description raises EKXResNotFound. AInstance is only constructed, never shown.
void KXCheckComponentResource(TKXComponent& AInstance);
// Checks every registered class that derives from one of ABases (not the bases themselves) and
// can be created, as KXCheckComponentResource does, on an instance made for the check and freed
// after it. Returns one message per faulty class, in registry order; empty when all are sound.
std::vector<std::string> KXCheckStoredDescriptions(const std::vector<const TKXClassInfo*>& ABases);

// The process-wide stream-loading lock: held while a description text is parsed, so that two
// threads reading texts at once read them one after the other (a class's stored description is
// parsed once; later forms replay the recorded steps without it). Recursive because loading a
// form may create components that load their own descriptions. Not held while a request runs.
std::recursive_mutex& KXStreamLoadingLock();


