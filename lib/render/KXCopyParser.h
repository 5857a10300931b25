#pragma once
// The token scanner of page templates: reads template bytes one token at a time and hands back
// the blanks it passes, so the caller decides what is copied to the page and what is dropped.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/KXException.h"

// A malformed template; the message ends with " on line N".
class EParserError : public EKXException {
public:
  using EKXException::EKXException;
};

// Blanks are the bytes up to 32 (line feeds count the lines, from 1). A token is an identifier (a
// letter or "_", then letters, digits and "_") or any other single byte; the end is a token too.
// A line longer than kMaxLine bytes fails with "Line too long" when the scanner reaches it.
class TCopyParser {
public:
  static constexpr size_t kMaxLine = 4096;

  // AInput must outlive the scanner. The blanks before the first token are in LeadingBlanks().
  explicit TCopyParser(std::string_view AInput);

  bool AtEnd() const { return FToken == FInput.size(); }
  // The current token's first byte (0 at the end).
  char Token() const { return AtEnd() ? '\0' : FInput[FToken]; }
  bool IsIdentifier() const { return FTokenEnd - FToken > 1 || (!AtEnd() && IsIdentStart(FInput[FToken])); }
  bool Is(char AChar) const { return !AtEnd() && FInput[FToken] == AChar && FTokenEnd - FToken == 1; }
  std::string_view TokenText() const { return FInput.substr(FToken, FTokenEnd - FToken); }
  // The byte after the current token's first one (0 when there is none).
  char NextByte() const { return FToken + 1 < FInput.size() ? FInput[FToken + 1] : '\0'; }
  std::string_view LeadingBlanks() const { return FInput.substr(0, FToken); }

  // Moves to the next token; returns the blanks passed on the way.
  std::string_view Next();
  // Moves past the current token's first two bytes (a "{%" pair) to the token after them.
  std::string_view NextAfterPair();
  // Collects the current token and everything after it up to the next ">" outside a run of
  // quotes, which becomes the current token (or the end, when there is none).
  std::string_view CollectToTagEnd();
  // Fails with "''c'' expected" unless the current token is AChar.
  void Check(char AChar) const;
  [[noreturn]] void Error(const std::string& AMessage) const;
  int Line() const { return FLine; }

  static bool IsIdentStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
  static bool IsIdentPart(char C) { return IsIdentStart(C) || (C >= '0' && C <= '9'); }

private:
  // Positions the scanner at AFrom: skips blanks, reads one token, checks each new line's length.
  std::string_view MoveTo(size_t AFrom);
  void PassLineFeeds(size_t AFrom, size_t ATo);
  void CheckLine(size_t AStart);

  std::string_view FInput;
  size_t FToken = 0, FTokenEnd = 0;
  size_t FCounted = 0;   // line feeds before this position are counted in FLine
  int FLine = 1;
};
