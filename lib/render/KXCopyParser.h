#pragma once
// The token scanner of page templates: reads template bytes one token at a time and hands back
// the blanks it passes, so the caller decides what is copied to the page and what is dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // ALinesChecked: AInput is known to have no line over kMaxLine (an earlier scan read it all),
  // so lines are counted only when an error needs the number.
  explicit TCopyParser(std::string_view AInput, bool ALinesChecked = false);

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
  // Moves to the next byte that is one of AStops (or the end), which becomes the current token;
  // returns everything from the current token up to it: what copying token by token would copy.
  std::string_view SkipText(std::string_view AStops);
  // Moves past the current token's first two bytes (a "{%" pair) to the token after them.
  std::string_view NextAfterPair();
  // Collects the current token and everything after it up to the next ">" outside a run of
  // quotes, which becomes the current token (or the end, when there is none).
  std::string_view CollectToTagEnd();
  // Fails with "''c'' expected" unless the current token is AChar.
  void Check(char AChar) const;
  [[noreturn]] void Error(const std::string& AMessage) const;
  // Reads a component tag's name (identifiers joined by ".") and its closing, "%}" under the
  // {%Name%} syntax, ">" under <#Name>; the blanks met on the way are added to ABlanks.
  std::string ReadComponentTag(bool ABraceTags, std::string& ABlanks);
  int Line() const;
  // Where the current token starts in the input.
  size_t Offset() const { return FToken; }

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
  bool FLinesChecked;
};

// What a first reading of a template finds, whatever controls it is later rendered with: its
// component tags and the attribute texts of its body tags, in order, up to the end or up to the
// parser error that stops the reading. Kept with a cached template, so a render does not read
// the bytes twice.
struct TKXTemplateOutline {
  // Kept small: a template may hold very many tags, and its outline stays as long as its text.
  struct TItem {
    size_t Offset;            // where the tag starts in the template
    uint32_t TextAt, TextSize, KeySize;   // in Texts: the text, then the key
    bool BodyAttributes;
  };
  std::vector<TItem> Items;
  std::string Texts;
  std::string Error;          // the parser error's message; empty when the whole template reads

  // The component's name, or the body tag's attribute text.
  std::string_view Text(const TItem& AItem) const { return std::string_view(Texts).substr(AItem.TextAt, AItem.TextSize); }
  // The name's last part upper-cased: the control the tag places.
  std::string_view Key(const TItem& AItem) const {
    return std::string_view(Texts).substr(AItem.TextAt + AItem.TextSize, AItem.KeySize);
  }

  static TKXTemplateOutline Read(std::string_view ATemplate, bool ABraceTags);
  // Fails with the parser error the reading met, if any.
  void CheckError() const;

private:
  void Add(size_t AOffset, std::string_view AText, std::string_view AKey, bool ABodyAttributes);
};
