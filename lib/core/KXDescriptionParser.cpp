/*
 * Consumes lexer tokens one at a time and drives the applier. FState remembers where in an object
 * header, property or value the last token left off, and OpenObject, ApplyValue and CloseObject
 * are called as each construct completes. A string waits in FStr until the next token shows
 * whether '+' joins more to it, and a token that only ends a pending construct is parsed again in
 * the new state. Finish must come after the last token.
 */
#include "core/KXDescriptionParser.h"

#include "core/KXDescriptionApplier.h"
#include "core/KXException.h"
#include "SkStrUtils.h"

void TKXDescriptionParser::Fail(const std::string& AMessage) const {
  throw EKXDescriptionError("Line " + IntToStr(FErrorLine) + ": " + AMessage);
}

void TKXDescriptionParser::CheckLength(size_t ALength) const {
  if (ALength > FMaxValueLength)
    Fail("Value longer than " + IntToStr(static_cast<int64_t>(FMaxValueLength)) + " bytes");
}

// Any exception that is not already a description error gets the current fault line prefixed.
void TKXDescriptionParser::Take(const TKXDescriptionToken& AToken) {
  FErrorLine = AToken.Line;
  try {
    Parse(AToken);
  } catch (const EKXDescriptionError&) {
    throw;
  } catch (const std::exception& E) {
    throw EKXDescriptionError("Line " + IntToStr(FErrorLine) + ": " + E.what());
  }
}

// A string that ended the text is still pending, so it is applied first and a fault in it is
// reported before the end check. That check passes only once the root's end closed it.
void TKXDescriptionParser::Finish(int AEndLine) {
  FErrorLine = AEndLine;
  if (FState == TState::AfterString) {
    ApplyPendingString();
    FState = TState::Body;
  }
  if (FState != TState::Done) Fail("Unexpected end of description");
}

void TKXDescriptionParser::OpenObject() {
  FApplier.OpenObject(FObjName, FObjClass, FErrorLine);
  FState = TState::Body;
}

void TKXDescriptionParser::ApplyValue(const TKXDescriptionValue& AValue) {
  FErrorLine = FPropLine;   // from here on, faults are reported at the value's property
  FApplier.ApplyValue(FPropName, AValue, FPropLine);
}

void TKXDescriptionParser::ApplyPendingString() {
  TKXDescriptionValue V{TKXValueKind::String};
  V.Text = std::move(FStr);
  ApplyValue(V);
}

void TKXDescriptionParser::Parse(const TKXDescriptionToken& T) {
  const bool IsIdent = T.Kind == TKXTokenKind::Ident;
  auto IsSym = [&](char C) { return T.Kind == TKXTokenKind::Symbol && T.Symbol == C; };
  auto IsKeyword = [&](const char* K) { return IsIdent && SameText(T.Text, K); };

  switch (FState) {
    case TState::ExpectRoot:
      // The three keywords open a block alike here.
      if (!IsKeyword("object") && !IsKeyword("inherited") && !IsKeyword("inline")) Fail("'object' expected");
      FState = TState::ObjectName;
      return;
    case TState::ObjectName:
      if (!IsIdent) Fail("Identifier expected");
      FObjName = T.Text;
      FState = TState::AfterObjectName;
      return;
    case TState::AfterObjectName:
      if (IsSym(':')) {
        FState = TState::ObjectClass;
        return;
      }
      // "object TClass": an unnamed object; this token already belongs to its body.
      FObjClass = FObjName;
      FObjName.clear();
      OpenObject();
      // E.g. object TForm1 Caption = 'x': TForm1 is taken as the name, then Caption, not being
      // ':', makes it the class of an unnamed object and is parsed again as the first property.
      Parse(T);
      return;
    case TState::ObjectClass:
      if (!IsIdent) Fail("Identifier expected");
      FObjClass = T.Text;
      OpenObject();
      return;
    case TState::Body:
      if (!IsIdent) Fail("Identifier expected");
      if (IsKeyword("end")) {
        // CloseObject answers true only for the root's end, after which any token fails in Done.
        FState = FApplier.CloseObject(FErrorLine) ? TState::Done : TState::Body;
      } else if (IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline")) {
        FState = TState::ObjectName;
      } else {
        FPropName = T.Text;
        // Faults in the value, however many tokens it spans, are reported at this line.
        FPropLine = T.Line;
        FState = TState::PropEquals;
      }
      return;
    case TState::PropEquals:
      if (!IsSym('=')) Fail("'=' expected");
      FState = TState::Value;
      return;
    case TState::Value:
      switch (T.Kind) {
        case TKXTokenKind::String:
          // The string waits in FStr because a following '+' may join another string to it.
          FStr = T.Text;
          FState = TState::AfterString;
          return;
        case TKXTokenKind::Integer: ApplyValue(TKXDescriptionValue{TKXValueKind::Integer, T.Int}); break;
        case TKXTokenKind::Float: ApplyValue(TKXDescriptionValue{TKXValueKind::Float, 0, T.Float}); break;
        case TKXTokenKind::Ident: ApplyValue(TKXDescriptionValue{TKXValueKind::Ident, 0, 0, T.Text}); break;
        case TKXTokenKind::Symbol:
          FItems.clear();
          FItemsLength = 0;
          if (T.Symbol == '[') {
            FState = TState::SetItem;
            return;
          }
          if (T.Symbol == '(') {
            FState = TState::ListItem;
            return;
          }
          Fail("Invalid value for property " + FPropName);
      }
      FState = TState::Body;
      return;
    case TState::AfterString:
      if (IsSym('+')) {
        FState = TState::StringConcat;
        return;
      }
      ApplyPendingString();
      FState = TState::Body;
      // The token that ended the string is parsed again as the start of the next body item.
      Parse(T);
      return;
    case TState::StringConcat:
    case TState::ListConcat:
      if (T.Kind != TKXTokenKind::String) Fail("String expected");
      FStr += T.Text;
      // In a list the limit covers the items already taken plus the one being built: with a limit
      // of 10 and 6 bytes of items, a 5-byte string fails.
      CheckLength(FStr.size() + FItemsLength);
      FState = FState == TState::StringConcat ? TState::AfterString : TState::ListAfterString;
      return;
    case TState::SetItem:
      // Only an empty set closes here; after a comma a ']' is not an identifier, so [a,] fails.
      if (IsSym(']') && FItems.empty()) {
        ApplyValue(TKXDescriptionValue{TKXValueKind::Set});
        FState = TState::Body;
        return;
      }
      if (!IsIdent) Fail("Identifier expected");
      FItems.push_back(T.Text);
      FState = TState::SetNext;
      return;
    case TState::SetNext:
      if (IsSym(',')) {
        FState = TState::SetItem;
        return;
      }
      if (!IsSym(']')) Fail("']' expected");
      {
        TKXDescriptionValue V{TKXValueKind::Set};
        V.Items = std::move(FItems);
        ApplyValue(V);
      }
      FState = TState::Body;
      return;
    case TState::ListItem:
    case TState::ListAfterString:
      if (IsSym(')')) {
        // The last item is still in FStr, not yet in FItems.
        if (FState == TState::ListAfterString) FItems.push_back(std::move(FStr));
        TKXDescriptionValue V{TKXValueKind::List};
        V.Items = std::move(FItems);
        ApplyValue(V);
        FState = TState::Body;
        return;
      }
      if (FState == TState::ListAfterString && IsSym('+')) {
        FState = TState::ListConcat;
        return;
      }
      if (T.Kind != TKXTokenKind::String) Fail(FState == TState::ListItem ? "String expected" : "')' expected");
      if (FState == TState::ListAfterString) {
        // FItemsLength grows only as an item moves into FItems, so it never counts the string
        // still in FStr.
        FItemsLength += FStr.size();
        FItems.push_back(std::move(FStr));
      }
      FStr = T.Text;
      CheckLength(FStr.size() + FItemsLength);
      FState = TState::ListAfterString;
      return;
    case TState::Done:
      Fail("Unexpected text after the end of the description");
  }
}
