#pragma once
// The lexer of stored descriptions: bytes in, in chunks of any size, tokens out, each with the
// line it began on. A string token joins its quoted parts and '#code' characters ('a'#322'b');
// a number is decimal, '$' hexadecimal or a float.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class TKXTokenKind { Ident, Integer, Float, String, Symbol };

struct TKXDescriptionToken {
  TKXTokenKind Kind;
  std::string Text;
  int64_t Int = 0;
  double Float = 0;
  char Symbol = 0;
  int Line = 1;
};

class TKXDescriptionLexer {
public:
  // Takes each token as soon as it is complete.
  using TSink = std::function<void(const TKXDescriptionToken& AToken)>;
  explicit TKXDescriptionLexer(TSink ASink) : FSink(std::move(ASink)) {}

  size_t MaxValueLength() const { return FMaxValueLength; }
  void SetMaxValueLength(size_t AValue) { FMaxValueLength = AValue; }
  // The line being read.
  int Line() const { return FLine; }

  // Raises EKXDescriptionError "Line n: ..." at a fault.
  void Feed(std::string_view AChunk);
  // End of text: hands over the token still being read, or fails when it cannot end there.
  void Finish();

private:
  enum class TState { Idle, Ident, Number, HexNumber, Quoted, QuoteSeen, Hash, HashDecimal, HashHex };

  bool Take(char C);   // false: C must be seen again in the new state
  void AppendText(char C);
  void EndCharCode();
  void CheckLength();
  void EmitIdent();
  void EmitNumber(bool AHex);
  void EmitString();
  bool ContinueString(char AChar);
  void EmitSymbol(char C);
  [[noreturn]] void Fail(int ALine, const std::string& AMessage) const;

  TSink FSink;
  size_t FMaxValueLength = 1024 * 1024;
  TState FState = TState::Idle;
  int FLine = 1;
  int FTokenLine = 1;
  std::string FText;
  uint32_t FCode = 0;
  int FCodeDigits = 0;
  uint32_t FPendingHigh = 0;   // first half of a UTF-16 surrogate pair written as two codes
};
