#include "SkHTTPRequestParser.h"

#include <algorithm>

namespace {

const char kErrorParsingCommand[] = "Error in parsing command.";
const char kMaxLineLength[] = "Max line length exceeded.";
const char kMaxHeaderLines[] = "Maximum number of line allowed exceeded";
const char kBadRequest[] = "Bad Request";
const char kHeaderTooLarge[] = "Request Header Fields Too Large";

// Token characters of a method name.
bool IsTokenChar(unsigned char C) {
  if (C >= '0' && C <= '9') return true;
  if ((C | 0x20) >= 'a' && (C | 0x20) <= 'z') return true;
  switch (C) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool ParseDigits(std::string_view S, int& AValue) {
  if (S.empty() || S.size() > 3) return false;
  AValue = 0;
  for (char C : S) {
    if (C < '0' || C > '9') return false;
    AValue = AValue * 10 + (C - '0');
  }
  return true;
}

}  // namespace

void TSkHTTPRequestParser::Reset() {
  const int L = FMaxLineLength, H = FMaxHeaderLines;
  const int64_t S = FMaxHeaderSize;
  *this = TSkHTTPRequestParser();
  FMaxLineLength = L;
  FMaxHeaderLines = H;
  FMaxHeaderSize = S;
}

int TSkHTTPRequestParser::RejectStatus() const {
  switch (FReject) {
    case TSkRequestReject::BadRequest: return 400;
    case TSkRequestReject::HeaderTooLarge:
    case TSkRequestReject::MaxHeaderLines: return 431;
    case TSkRequestReject::MaxLineLength: return FRejectedInHeaders ? 431 : 0;
    default: return 0;
  }
}

const char* TSkHTTPRequestParser::RejectMessage() const {
  switch (FReject) {
    case TSkRequestReject::ErrorParsingCommand: return kErrorParsingCommand;
    case TSkRequestReject::MaxLineLength: return kMaxLineLength;
    case TSkRequestReject::MaxHeaderLines: return kMaxHeaderLines;
    case TSkRequestReject::BadRequest: return kBadRequest;
    case TSkRequestReject::HeaderTooLarge: return kHeaderTooLarge;
    default: return "";
  }
}

TSkFeedResult TSkHTTPRequestParser::Fail(TSkRequestReject AReject) {
  FReject = AReject;
  FRejectedInHeaders = FState == TState::HeaderLine;
  FState = TState::Rejected;
  return TSkFeedResult::Rejected;
}

TSkFeedResult TSkHTTPRequestParser::Feed(std::string_view AChunk) {
  FConsumed = 0;
  if (FState == TState::Done) return TSkFeedResult::Complete;
  if (FState == TState::Rejected) return TSkFeedResult::Rejected;
  // A line at a time: the bytes up to its line feed are checked against both caps at once.
  while (FConsumed < AChunk.size()) {
    const std::string_view Rest = AChunk.substr(FConsumed);
    const size_t LF = Rest.find('\n');
    const size_t Text = LF == std::string_view::npos ? Rest.size() : LF;
    const size_t Step = LF == std::string_view::npos ? Text : Text + 1;
    // the first byte over the head's cap, and the first that makes the line too long; the cap
    // on the head is checked first for the same byte
    const size_t Room = static_cast<size_t>(std::max<int64_t>(0, FMaxHeaderSize - FTotal));
    const size_t OverSize = Room < Step ? Room : std::string_view::npos;
    const size_t OverLine = TooLongAt(Rest.substr(0, Text));
    if (OverSize != std::string_view::npos && (OverLine == std::string_view::npos || OverSize <= OverLine)) {
      FConsumed += OverSize + 1;
      FTotal += static_cast<int64_t>(OverSize + 1);
      return Fail(TSkRequestReject::HeaderTooLarge);
    }
    if (OverLine != std::string_view::npos) {
      FConsumed += OverLine + 1;
      FTotal += static_cast<int64_t>(OverLine + 1);
      return Fail(TSkRequestReject::MaxLineLength);
    }
    FLine.append(Rest.substr(0, Text));
    FConsumed += Step;
    FTotal += static_cast<int64_t>(Step);
    if (LF == std::string_view::npos) break;
    if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
    if (!LineComplete()) return TSkFeedResult::Rejected;
    FLine.clear();
    if (FState == TState::Done) return TSkFeedResult::Complete;
  }
  return TSkFeedResult::NeedMore;
}

// Where in APart (bytes of the current line, no line feed) the line first exceeds its cap, with
// one byte of slack for a CR at the cap (it may precede the line feed); npos when it does not.
size_t TSkHTTPRequestParser::TooLongAt(std::string_view APart) const {
  const size_t Max = static_cast<size_t>(FMaxLineLength);
  const size_t Have = FLine.size();
  if (APart.empty() || Have + APart.size() <= Max) return std::string_view::npos;
  if (Have > Max) return 0;   // the slack is taken: any further byte is too many
  size_t At = Max - Have;     // this byte makes the line one too long
  if (APart[At] == '\r') ++At;
  return At < APart.size() ? At : std::string_view::npos;
}

bool TSkHTTPRequestParser::LineComplete() {
  if (FState == TState::RequestLine) {
    if (!ParseRequestLine()) return false;
    FState = TState::HeaderLine;
    return true;
  }
  if (FLine.empty()) {
    FState = TState::Done;
    return true;
  }
  if (FMaxHeaderLines > 0 && FHeaders.Count() > FMaxHeaderLines) {
    Fail(TSkRequestReject::MaxHeaderLines);
    return false;
  }
  // dot-transparency of the line capture: ".." loses its first '.'
  if (FLine.size() >= 2 && FLine[0] == '.' && FLine[1] == '.') FLine.erase(0, 1);
  if (!NameEndsAtColon()) {
    Fail(TSkRequestReject::BadRequest);
    return false;
  }
  FHeaders.Add(std::move(FLine));
  return true;
}

// "Content-Length : 5" is refused: a proxy that trims the blank would read a length this server
// ignores, and the two would frame the stream differently. Continuation lines have no name.
bool TSkHTTPRequestParser::NameEndsAtColon() const {
  if (FLine[0] == ' ' || FLine[0] == '\t') return true;
  const size_t Colon = FLine.find(':');
  if (Colon == std::string::npos) return true;
  return Colon > 0 && FLine[Colon - 1] != ' ' && FLine[Colon - 1] != '\t';
}

bool TSkHTTPRequestParser::ParseRequestLine() {
  FRequestLine = FLine;
  const size_t LastBlank = FLine.rfind(' ');
  if (LastBlank == std::string::npos) {
    Fail(TSkRequestReject::ErrorParsingCommand);
    return false;
  }
  FVersion = FLine.substr(LastBlank + 1);
  const std::string Rest = FLine.substr(0, LastBlank);
  const size_t FirstBlank = Rest.find(' ');
  FMethod = Rest.substr(0, FirstBlank);
  FTarget = FirstBlank == std::string::npos ? std::string() : Rest.substr(FirstBlank + 1);
  bool Valid = !FMethod.empty() && !FTarget.empty();
  for (unsigned char C : FMethod) Valid = Valid && IsTokenChar(C);
  const size_t Dot = FVersion.find('.');
  Valid = Valid && FVersion.compare(0, 5, "HTTP/") == 0 && Dot != std::string::npos &&
          ParseDigits(std::string_view(FVersion).substr(5, Dot - 5), FVersionMajor) &&
          ParseDigits(std::string_view(FVersion).substr(Dot + 1), FVersionMinor);
  if (!Valid) Fail(TSkRequestReject::BadRequest);
  return Valid;
}
