#pragma once
// The grammar of stored descriptions: tokens in, one at a time, and for each block, value and
// block end the applier's matching step, with the line it is reported at.
//
//   description := block
//   block       := ("object" | "inherited" | "inline") [name ":"] class {property "=" value | block} "end"
//   value       := integer | float | identifier | string {"+" string} | "[" [ident {"," ident}] "]"
//                | "(" {string {"+" string}} ")"
#include <cstddef>
#include <string>
#include <vector>

#include "core/KXDescriptionLexer.h"

class TKXDescriptionApplier;
struct TKXDescriptionValue;

class TKXDescriptionParser {
public:
  explicit TKXDescriptionParser(TKXDescriptionApplier& AApplier) : FApplier(AApplier) {}

  void SetMaxValueLength(size_t AValue) { FMaxValueLength = AValue; }
  // Raises EKXDescriptionError "Line n: ..." at a fault.
  void Take(const TKXDescriptionToken& AToken);
  // End of text at line AEndLine: the description must be complete.
  void Finish(int AEndLine);
  // The root's block has ended.
  bool Done() const { return FState == TState::Done; }

private:
  enum class TState {
    ExpectRoot, ObjectName, AfterObjectName, ObjectClass, Body, PropEquals, Value,
    AfterString, StringConcat, SetItem, SetNext, ListItem, ListAfterString, ListConcat, Done
  };

  void Parse(const TKXDescriptionToken& AToken);
  void OpenObject();
  void ApplyValue(const TKXDescriptionValue& AValue);
  void ApplyPendingString();
  void CheckLength(size_t ALength) const;
  [[noreturn]] void Fail(const std::string& AMessage) const;

  TKXDescriptionApplier& FApplier;
  size_t FMaxValueLength = 1024 * 1024;
  TState FState = TState::ExpectRoot;
  int FErrorLine = 1;   // the line faults are reported at: the token's, or its value's
  std::string FObjName, FObjClass;
  std::string FPropName;
  int FPropLine = 1;
  std::string FStr;
  std::vector<std::string> FItems;
  size_t FItemsLength = 0;
};
