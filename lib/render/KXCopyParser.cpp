#include "render/KXCopyParser.h"

#include <cstring>

namespace {

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

}  // namespace

TCopyParser::TCopyParser(std::string_view AInput) : FInput(AInput) {
  CheckLine(0);
  MoveTo(0);
}

void TCopyParser::CheckLine(size_t AStart) {
  const size_t Rest = FInput.size() - AStart;
  const void* LF = Rest ? std::memchr(FInput.data() + AStart, '\n', Rest) : nullptr;
  const size_t Length = LF ? static_cast<size_t>(static_cast<const char*>(LF) - (FInput.data() + AStart)) : Rest;
  if (Length > kMaxLine) Error("Line too long");
}

void TCopyParser::PassLineFeeds(size_t AFrom, size_t ATo) {
  for (size_t I = std::max(AFrom, FCounted); I < ATo; ++I) {
    if (FInput[I] != '\n') continue;
    ++FLine;
    CheckLine(I + 1);
  }
  FCounted = std::max(FCounted, ATo);
}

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

std::string_view TCopyParser::NextAfterPair() {
  const size_t After = std::min(FToken + 2, FInput.size());
  PassLineFeeds(FToken, After);   // the second byte of a pair may be a line feed
  return MoveTo(After);
}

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
  throw EParserError(AMessage + " on line " + std::to_string(FLine));
}
