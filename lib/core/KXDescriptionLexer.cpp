/*
 * Turns description bytes into tokens with a byte-level state machine. Its state (FState, the text
 * so far, the code being read, a pending surrogate half) lives in the object, so a token may
 * straddle Feed calls. Take consumes a byte or declines it, and a declined byte is offered again
 * in the state Take just set. A token reaches the sink once a byte that ends it is seen; a symbol
 * goes at once. Finish must follow the last Feed.
 */
#include "core/KXDescriptionLexer.h"

#include <charconv>
#include <cstring>

#include "core/KXException.h"
#include "core/KXTextEncoding.h"
#include "SkStrUtils.h"

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(char C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
// 'C | 0x20' lowers an ASCII letter, so 'B' (0x42) becomes 'b' and gives 11; for a digit it is C -
// '0', so decimal codes use it too.
int HexValue(char C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }
bool IsIdentStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsIdentChar(char C) { return IsIdentStart(C) || IsDigit(C) || C == '.'; }
bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\f' || C == '\v'; }

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

}  // namespace

void TKXDescriptionLexer::Fail(int ALine, const std::string& AMessage) const {
  throw EKXDescriptionError("Line " + IntToStr(ALine) + ": " + AMessage);
}

void TKXDescriptionLexer::Feed(std::string_view AChunk) {
  size_t I = 0;
  while (I < AChunk.size())
    if (Take(AChunk[I])) ++I;
}

// A string may end in its closing quote or a character code; an open quote fails at the line the
// string began on, a bare '#' at the current line.
void TKXDescriptionLexer::Finish() {
  switch (FState) {
    case TState::Idle: break;
    case TState::Ident: EmitIdent(); break;
    case TState::Number: EmitNumber(false); break;
    case TState::HexNumber: EmitNumber(true); break;
    case TState::QuoteSeen: EmitString(); break;
    case TState::HashDecimal:
    case TState::HashHex:
      EndCharCode();
      EmitString();
      break;
    case TState::Quoted:
      Fail(FTokenLine, "Unterminated string");
    case TState::Hash:
      Fail(FLine, "Invalid character code");
  }
}

void TKXDescriptionLexer::CheckLength() {
  // Counted in stored bytes, so a character code adds its UTF-8 length, and a value fails as soon
  // as an append passes the limit.
  if (FText.size() > FMaxValueLength)
    Fail(FTokenLine, "Value longer than " + IntToStr(static_cast<int64_t>(FMaxValueLength)) + " bytes");
}

void TKXDescriptionLexer::AppendText(char C) {
  // A high surrogate code must be followed at once by its low half, so a quoted character between
  // them fails.
  if (FPendingHigh) Fail(FLine, "Invalid character code");
  FText += C;
  CheckLength();
}

void TKXDescriptionLexer::EndCharCode() {
  if (FCodeDigits == 0 || FCode > kMaxCodePoint) Fail(FLine, "Invalid character code");
  if (FCode >= 0xD800 && FCode <= 0xDBFF) {
    if (FPendingHigh) Fail(FLine, "Invalid character code");
    FPendingHigh = FCode;
    return;
  }
  uint32_t Code = FCode;
  if (FCode >= 0xDC00 && FCode <= 0xDFFF) {
    if (!FPendingHigh) Fail(FLine, "Invalid character code");
    // E.g. #55357#56832: 55357 (0xD83D) waits in FPendingHigh, then 0x10000 + (0x3D << 10) + 0x200
    // gives 0x1F600.
    Code = 0x10000 + ((FPendingHigh - 0xD800) << 10) + (FCode - 0xDC00);
    FPendingHigh = 0;
  } else if (FPendingHigh) {
    Fail(FLine, "Invalid character code");
  }
  AppendUTF8(FText, Code);
  CheckLength();
}

bool TKXDescriptionLexer::Take(char C) {
  switch (FState) {
    case TState::Idle:
      if (C == '\n') {
        ++FLine;
        return true;
      }
      if (IsBlank(C)) return true;
      FTokenLine = FLine;
      FText.clear();
      if (IsIdentStart(C)) {
        FText += C;
        FState = TState::Ident;
      } else if (IsDigit(C) || C == '-') {
        FText += C;
        FState = TState::Number;
      } else if (C == '$') {
        FState = TState::HexNumber;
      } else if (C == '\'') {
        FState = TState::Quoted;
      } else if (C == '#') {
        FState = TState::Hash;
      } else if (C != 0 && std::strchr("=:[](),+<>{}", C)) {
        EmitSymbol(C);
      } else {
        Fail(FLine, "Invalid character #" + IntToStr(static_cast<unsigned char>(C)));
      }
      return true;
    case TState::Ident:
      if (IsIdentChar(C)) {
        FText += C;
        CheckLength();
        return true;
      }
      EmitIdent();
      // The ending byte, such as '=' in Left=3, is read again as the next token's start.
      return false;
    case TState::Number: {
      char Last = FText.back();
      // A sign is taken only right after e or E, so 1e-5 is one token while 3-4 ends at '-', which
      // starts a new number; shapes such as 1.2.3 fail in EmitNumber.
      if (IsDigit(C) || C == '.' || C == 'e' || C == 'E' || ((C == '+' || C == '-') && (Last == 'e' || Last == 'E'))) {
        FText += C;
        CheckLength();
        return true;
      }
      EmitNumber(false);
      return false;
    }
    case TState::HexNumber:
      if (IsHexDigit(C)) {
        FText += C;
        CheckLength();
        return true;
      }
      EmitNumber(true);
      return false;
    case TState::Quoted:
      if (C == '\'')
        FState = TState::QuoteSeen;
      else if (C == '\n' || C == '\r')
        Fail(FLine, "Unterminated string");
      else
        AppendText(C);
      return true;
    case TState::QuoteSeen:
      if (C == '\'') {
        AppendText('\'');
        FState = TState::Quoted;
        return true;
      }
      return ContinueString(C);
    case TState::Hash:
      // The code accumulators restart for each '#'; a first decimal digit is declined so
      // HashDecimal reads it, while '$' is consumed here.
      FCode = 0;
      FCodeDigits = 0;
      if (C == '$') {
        FState = TState::HashHex;
        return true;
      }
      if (IsDigit(C)) {
        FState = TState::HashDecimal;
        return false;
      }
      Fail(FLine, "Invalid character code");
    case TState::HashDecimal:
    case TState::HashHex: {
      bool Hex = FState == TState::HashHex;
      if (Hex ? IsHexDigit(C) : IsDigit(C)) {
        FCode = FCode * (Hex ? 16 : 10) + static_cast<uint32_t>(HexValue(C));
        ++FCodeDigits;
        // Checked after each digit, so FCode stays below 0x10FFFF * 16 + 16 and cannot wrap a
        // uint32_t.
        if (FCode > kMaxCodePoint) Fail(FLine, "Invalid character code");
        return true;
      }
      EndCharCode();
      if (C == '\'') {
        FState = TState::Quoted;
        return true;
      }
      return ContinueString(C);
    }
  }
  return true;
}

// After a quoted run or a character code: a '#' joins another code to the string, anything else
// ends it (and is read again as the next token's first character).
bool TKXDescriptionLexer::ContinueString(char AChar) {
  if (AChar == '#') {
    FState = TState::Hash;
    return true;
  }
  EmitString();
  return false;
}

void TKXDescriptionLexer::EmitIdent() {
  FState = TState::Idle;
  FSink(TKXDescriptionToken{TKXTokenKind::Ident, std::move(FText), 0, 0, 0, FTokenLine});
}

void TKXDescriptionLexer::EmitNumber(bool AHex) {
  FState = TState::Idle;
  TKXDescriptionToken T{TKXTokenKind::Integer, FText, 0, 0, 0, FTokenLine};
  const char* B = FText.data();
  const char* E = B + FText.size();
  if (AHex) {
    uint64_t U = 0;
    auto R = std::from_chars(B, E, U, 16);
    if (FText.empty() || R.ec != std::errc() || R.ptr != E) Fail(FTokenLine, "Invalid number");
    // Hex is read unsigned and cast, so $FFFFFFFFFFFFFFFF gives -1; a lone '$' fails on the empty
    // text.
    T.Int = static_cast<int64_t>(U);
  } else if (FText.find_first_of(".eE") != std::string::npos) {
    T.Kind = TKXTokenKind::Float;
    auto R = std::from_chars(B, E, T.Float);
    if (R.ec != std::errc() || R.ptr != E) Fail(FTokenLine, "Invalid number");
  } else {
    auto R = std::from_chars(B, E, T.Int);
    if (R.ec != std::errc() || R.ptr != E) Fail(FTokenLine, "Invalid number");
  }
  FSink(T);
}

void TKXDescriptionLexer::EmitString() {
  FState = TState::Idle;
  // A high surrogate whose low half never came fails; the UTF-8 check covers quoted bytes, which
  // are appended unchecked.
  if (FPendingHigh) Fail(FTokenLine, "Invalid character code");
  if (!IsValidUtf8(FText)) Fail(FTokenLine, "Invalid UTF-8 text");
  FSink(TKXDescriptionToken{TKXTokenKind::String, std::move(FText), 0, 0, 0, FTokenLine});
}

void TKXDescriptionLexer::EmitSymbol(char C) {
  FSink(TKXDescriptionToken{TKXTokenKind::Symbol, std::string(1, C), 0, 0, C, FTokenLine});
}
