/*
 * Tokenizes a template held as a string_view. A token is one byte or a run of identifier
 * characters, and the moves skip and return the blanks between tokens. Unless lines were checked
 * beforehand, the parser counts line feeds as it passes them and checks each new line's length, so
 * an error can name its line. TKXTemplateOutline::Read drives the parser over a template. It
 * records each component tag, written {%name%} or <#name>, and the attributes of a BODY tag, each
 * with its offset. A parser error is stored in the outline's Error, and CheckError throws it again
 * later.
 */
#include "render/KXCopyParser.h"

#include <algorithm>
#include <cstring>

#include "SkStrUtils.h"

namespace {

// Every control byte and the space count as blanks.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

}  // namespace

TCopyParser::TCopyParser(std::string_view AInput, bool ALinesChecked) : FInput(AInput), FLinesChecked(ALinesChecked) {
  // Checks the first line's length here, since PassLineFeeds only checks lines that start after a
  // line feed; MoveTo(0) then sets the first token.
  if (!FLinesChecked) CheckLine(0);
  MoveTo(0);
}

int TCopyParser::Line() const {
  // A token never holds a line feed: the line is the one the current token starts on.
  if (FLinesChecked) return 1 + static_cast<int>(std::count(FInput.begin(), FInput.begin() + FToken, '\n'));
  return FLine;
}

void TCopyParser::CheckLine(size_t AStart) {
  const size_t Rest = FInput.size() - AStart;
  const void* LF = Rest ? std::memchr(FInput.data() + AStart, '\n', Rest) : nullptr;
  const size_t Length = LF ? static_cast<size_t>(static_cast<const char*>(LF) - (FInput.data() + AStart)) : Rest;
  if (Length > kMaxLine) Error("Line too long");
}

void TCopyParser::PassLineFeeds(size_t AFrom, size_t ATo) {
  if (FLinesChecked) return;
  // FCounted marks how far line feeds have been counted, so overlapping ranges never count a line
  // feed or check a line twice.
  for (size_t I = std::max(AFrom, FCounted); I < ATo; ++I) {
    const void* LF = std::memchr(FInput.data() + I, '\n', ATo - I);
    if (!LF) break;
    I = static_cast<size_t>(static_cast<const char*>(LF) - FInput.data());
    ++FLine;
    CheckLine(I + 1);
  }
  FCounted = std::max(FCounted, ATo);
}

// Returns the skipped blanks. The token is one byte unless it starts an identifier; at the end of
// input it is empty and lies at the input's size.
std::string_view TCopyParser::MoveTo(size_t AFrom) {
  size_t At = AFrom;
  while (At < FInput.size() && IsBlank(FInput[At])) ++At;
  PassLineFeeds(AFrom, At);
  FToken = At;
  FTokenEnd = At;
  if (At < FInput.size()) {
    FTokenEnd = At + 1;
    if (IsIdentStart(FInput[At]))
      while (FTokenEnd < FInput.size() && IsIdentPart(FInput[FTokenEnd])) ++FTokenEnd;
  }
  return FInput.substr(AFrom, At - AFrom);
}

std::string_view TCopyParser::Next() { return MoveTo(FTokenEnd); }

// Returns everything from the current token up to the first stop byte found after it. That stop
// byte becomes the token, or the text runs to the end when no stop byte follows.
std::string_view TCopyParser::SkipText(std::string_view AStops) {
  const size_t From = FToken;
  size_t At = FInput.find_first_of(AStops, FTokenEnd);
  if (At == std::string_view::npos) At = FInput.size();
  PassLineFeeds(From, At);
  FToken = At;
  FTokenEnd = At < FInput.size() ? At + 1 : At;
  return FInput.substr(From, At - From);
}

// Passes a two-byte pair such as "{%" whatever its second byte is, and stops at the end of input.
std::string_view TCopyParser::NextAfterPair() {
  const size_t After = std::min(FToken + 2, FInput.size());
  PassLineFeeds(FToken, After);   // the second byte of a pair may be a line feed
  return MoveTo(After);
}

// Everything from the current token up to the first '>' outside quotes; an unclosed quote runs to
// the end. The '>' becomes the current token.
std::string_view TCopyParser::CollectToTagEnd() {
  const size_t Start = FToken;
  char Quote = 0;
  size_t At = FToken;
  for (; At < FInput.size(); ++At) {
    const char C = FInput[At];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == '>') {
      break;
    }
  }
  PassLineFeeds(Start, At);
  FToken = At;
  FTokenEnd = At < FInput.size() ? At + 1 : At;
  return FInput.substr(Start, At - Start);
}

void TCopyParser::Check(char AChar) const {
  if (!Is(AChar)) Error("''" + std::string(1, AChar) + "'' expected");
}

void TCopyParser::Error(const std::string& AMessage) const {
  throw EParserError(AMessage + " on line " + std::to_string(Line()));
}

// Example: "Panel1 . Edit1 %}" yields "Panel1.Edit1" with the blanks collected in ABlanks. The
// result is empty when no identifier follows, and a check that fails throws EParserError.
std::string TCopyParser::ReadComponentTag(bool ABraceTags, std::string& ABlanks) {
  std::string Name;
  if (IsIdentifier()) {
    Name = TokenText();
    ABlanks += Next();
    while (Is('.')) {
      ABlanks += Next();
      Name += '.';
      // A dot without an identifier after it stays at the end of the name.
      if (!IsIdentifier()) break;
      Name += TokenText();
      ABlanks += Next();
    }
  }
  if (ABraceTags) {
    Check('%');
    ABlanks += Next();
    Check('}');
  } else {
    Check('>');
  }
  ABlanks += Next();
  return Name;
}

// ---------------------------------------------------------------------------------------------
// TKXTemplateOutline

TKXTemplateOutline TKXTemplateOutline::Read(std::string_view ATemplate, bool ABraceTags) {
  TKXTemplateOutline Outline;
  try {
    TCopyParser P(ATemplate);
    std::string Blanks;
    auto Component = [&](size_t AOffset) {
      const std::string Name = P.ReadComponentTag(ABraceTags, Blanks);
      // The key is the upper-cased last dotted part: "Panel1.Edit1" gives "EDIT1", and a name
      // without a dot gives the whole name, since npos + 1 is 0.
      if (!Name.empty()) Outline.Add(AOffset, Name, UpperCase(std::string_view(Name).substr(Name.rfind('.') + 1)), false);
    };
    const std::string_view Stops = ABraceTags ? "<{" : "<";
    while (!P.AtEnd()) {
      if (ABraceTags && P.Is('{')) {
        const size_t Offset = P.Offset();
        // A '{' followed by any other byte is passed together with that byte, with no entry.
        const bool Tag = P.NextByte() == '%';
        P.NextAfterPair();
        if (Tag) Component(Offset);
      } else if (P.Is('<')) {
        const size_t Offset = P.Offset();
        P.Next();
        if (!ABraceTags && P.Is('#')) {
          P.Next();
          Component(Offset);
        } else {
          const std::string_view Tag = P.CollectToTagEnd();
          const size_t Blank = Tag.find(' ');
          // Only a tag with a blank counts: "<BODY onload=x>" adds "onload=x" with an empty key,
          // while a bare "<body>" adds nothing.
          if (Blank != std::string_view::npos && SameText(Tag.substr(0, Blank), "BODY"))
            Outline.Add(Offset, Tag.substr(Blank + 1), {}, true);
          P.Next();
        }
      } else {
        P.SkipText(Stops);
      }
      Blanks.clear();
    }
  } catch (const EParserError& E) {
    Outline.Error = E.Message();
  }
  return Outline;
}

void TKXTemplateOutline::Add(size_t AOffset, std::string_view AText, std::string_view AKey, bool ABodyAttributes) {
  // Text and key are stored one after the other in Texts, and the item keeps the start and both
  // lengths as 32-bit values, so the total must fit in uint32.
  if (Texts.size() + AText.size() + AKey.size() > UINT32_MAX) throw EKXException("The template is too large");
  Items.push_back({AOffset, static_cast<uint32_t>(Texts.size()), static_cast<uint32_t>(AText.size()),
                   static_cast<uint32_t>(AKey.size()), ABodyAttributes});
  Texts += AText;
  Texts += AKey;
}

void TKXTemplateOutline::CheckError() const {
  if (!Error.empty()) throw EParserError(Error);
}
