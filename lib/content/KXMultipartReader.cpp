#include "content/KXMultipartReader.h"

#include <algorithm>

#include "SkStrUtils.h"

namespace {

const char kNoDelimiter[] = "Malformed multipart body: boundary delimiter not found";
const char kBadDelimiterLine[] = "Malformed multipart body: invalid text after a boundary delimiter";
const char kHeaderWithoutEnd[] = "Malformed multipart body: part header block without an end";
const char kHeaderTooLarge[] = "Malformed multipart body: part header larger than ";
const char kTooManyParts[] = "Malformed multipart body: more than ";
const char kTruncated[] = "Malformed multipart body: closing boundary delimiter not found";

constexpr size_t kFlushSize = 65536;   // report data in pieces of this size at most

// Calls AVisit with each parameter after the first ';' outside double quotes (the value before
// it, such as "form-data", is not a parameter), split at the next such ';'.
template <class TVisit>
void ForEachParam(std::string_view S, const TVisit& AVisit) {
  bool InQuote = false;
  size_t Start = std::string_view::npos;
  for (size_t I = 0; I <= S.size(); ++I) {
    if (I < S.size() && S[I] == '"') InQuote = !InQuote;
    if (I < S.size() && (S[I] != ';' || InQuote)) continue;
    if (Start != std::string_view::npos) AVisit(S.substr(Start, I - Start));
    Start = I + 1;
  }
}

bool IsQuoted(std::string_view S) { return S.size() >= 2 && S.front() == '"' && S.back() == '"'; }

// Name and value of one "name=value" parameter, both trimmed.
bool SplitParam(std::string_view AParam, std::string_view& AName, std::string_view& AValue) {
  const size_t Eq = AParam.find('=');
  if (Eq == std::string_view::npos) return false;
  AName = Trimmed(AParam.substr(0, Eq));
  AValue = Trimmed(AParam.substr(Eq + 1));
  return true;
}

}  // namespace

TKXMultipartReader::TKXMultipartReader(std::string_view ABoundary) : FDelimiter("\r\n--" + std::string(ABoundary)) {
  FFailure.assign(FDelimiter.size(), 0);
  for (size_t I = 1, K = 0; I < FDelimiter.size(); ++I) {
    while (K > 0 && FDelimiter[I] != FDelimiter[K]) K = FFailure[K - 1];
    if (FDelimiter[I] == FDelimiter[K]) ++K;
    FFailure[I] = K;
  }
  // The first delimiter may open the body: count its CR LF as seen already.
  FMatched = 2;
}

TKXMultipartResult TKXMultipartReader::Reject(std::string AMessage) {
  FPending.clear();
  FState = TState::Failed;
  FErrorMessage = std::move(AMessage);
  return TKXMultipartResult::Rejected;
}

void TKXMultipartReader::Emit(std::string_view AData) {
  if (FState != TState::Data) return;   // the preamble is dropped
  // A long stretch goes on in pieces: an upload is never held in memory whole.
  while (!AData.empty()) {
    const size_t Take = std::min(AData.size(), kFlushSize - FPending.size());
    FPending.append(AData.substr(0, Take));
    AData.remove_prefix(Take);
    if (FPending.size() >= kFlushSize) Flush();
  }
}

void TKXMultipartReader::Flush() {
  if (FPending.empty()) return;
  std::string Piece;
  Piece.swap(FPending);
  if (OnPartData) OnPartData(Piece);
}

void TKXMultipartReader::DoPartBegin(const TKXPartHeader& AHeader) {
  if (OnPartBegin) OnPartBegin(AHeader);
}

void TKXMultipartReader::DoPartEnd() {
  Flush();
  if (OnPartEnd) OnPartEnd();
}

void TKXMultipartReader::MatchByte(char C) {
  // On a mismatch, the bytes that fall out of the partial match were data after all.
  while (FMatched > 0 && FDelimiter[FMatched] != C) {
    const size_t Keep = FFailure[FMatched - 1];
    Emit(std::string_view(FDelimiter).substr(0, FMatched - Keep));
    FMatched = Keep;
  }
  if (FDelimiter[FMatched] == C) ++FMatched;
  else Emit(std::string_view(&C, 1));
}

size_t TKXMultipartReader::ScanData(std::string_view AChunk, size_t AIndex, bool& AFound) {
  AFound = false;
  const size_t N = AChunk.size();
  const size_t D = FDelimiter.size();
  size_t I = AIndex;
  // A match begun in an earlier chunk goes on byte by byte until it completes or fails.
  while (I < N && FMatched > 0) {
    MatchByte(AChunk[I++]);
    if (FMatched == D) {
      FMatched = 0;
      AFound = true;
      return I;
    }
  }
  if (I == N) return N;
  // Whole delimiters are found by a fast search; only the chunk's last D - 1 bytes can begin one
  // that the next chunk completes, so only those go through the byte-wise match.
  const std::string_view Rest = AChunk.substr(I);
  if (const size_t At = Rest.find(FDelimiter); At != std::string_view::npos) {
    Emit(Rest.substr(0, At));
    AFound = true;
    return I + At + D;
  }
  const size_t Tail = Rest.size() > D - 1 ? Rest.size() - (D - 1) : 0;
  Emit(Rest.substr(0, Tail));
  for (const char C : Rest.substr(Tail)) MatchByte(C);
  return N;
}

TKXMultipartResult TKXMultipartReader::Feed(std::string_view AChunk) {
  size_t I = 0;
  const size_t N = AChunk.size();
  while (I < N) {
    switch (FState) {
      case TState::Failed: return TKXMultipartResult::Rejected;
      case TState::Epilogue: return TKXMultipartResult::Complete;
      case TState::Preamble:
      case TState::Data: {
        bool Found = false;
        I = ScanData(AChunk, I, Found);
        if (Found) {
          if (FState == TState::Data) DoPartEnd();
          FState = TState::AfterDelimiter;
        }
        break;
      }
      case TState::AfterDelimiter: {
        const char C = AChunk[I++];
        if (C == '-') FState = TState::AfterDash;
        else if (C == ' ' || C == '\t') FState = TState::Padding;
        else if (C == '\r') FState = TState::PaddingLF;
        else return Reject(kBadDelimiterLine);
        break;
      }
      case TState::AfterDash:
        if (AChunk[I++] != '-') return Reject(kBadDelimiterLine);
        FState = TState::Epilogue;
        return TKXMultipartResult::Complete;
      case TState::Padding: {
        const char C = AChunk[I++];
        if (C == '\r') FState = TState::PaddingLF;
        else if (C != ' ' && C != '\t') return Reject(kBadDelimiterLine);
        break;
      }
      case TState::PaddingLF:
        if (AChunk[I++] != '\n') return Reject(kBadDelimiterLine);
        if (++FParts > FMaxParts) return Reject(kTooManyParts + std::to_string(FMaxParts) + " parts");
        // The delimiter line's CR LF starts the block, so an empty block is just "\r\n".
        FHeader = "\r\n";
        FState = TState::Header;
        break;
      case TState::Header: {
        // The block ends at its first CR LF CR LF, which may straddle chunks. The block may grow
        // to the limit plus its leading CR LF; one byte more proves it too large.
        const size_t Limit = FMaxPartHeaderSize + 2;
        const size_t Old = FHeader.size();
        FHeader.append(AChunk.substr(I, std::min(N - I, Limit + 1 - Old)));
        const size_t End = FHeader.find("\r\n\r\n", Old >= 3 ? Old - 3 : 0);
        if (End == std::string::npos || End + 4 > Limit) {
          if (FHeader.size() > Limit) return Reject(kHeaderTooLarge + std::to_string(FMaxPartHeaderSize) + " bytes");
          I = N;
          break;
        }
        I += End + 4 - Old;
        FHeader.resize(End + 4);
        FState = TState::Data;
        DoPartBegin(ParsePartHeader(std::string_view(FHeader).substr(2, End >= 2 ? End - 2 : 0)));
        break;
      }
    }
  }
  Flush();
  return FState == TState::Failed     ? TKXMultipartResult::Rejected
         : FState == TState::Epilogue ? TKXMultipartResult::Complete
                                      : TKXMultipartResult::NeedMore;
}

TKXMultipartResult TKXMultipartReader::Finish() {
  switch (FState) {
    case TState::Epilogue: return TKXMultipartResult::Complete;
    case TState::Failed: return TKXMultipartResult::Rejected;
    case TState::Preamble: return Reject(kNoDelimiter);
    case TState::Header: return Reject(kHeaderWithoutEnd);
    default: return Reject(kTruncated);
  }
}

std::string TKXMultipartReader::BoundaryFromContentType(std::string_view AContentType) {
  std::string Boundary;
  bool Found = false;
  ForEachParam(AContentType, [&](std::string_view AParam) {
    std::string_view Name, Value;
    if (Found || !SplitParam(AParam, Name, Value) || !SameText(Name, "boundary")) return;
    Boundary = IsQuoted(Value) ? Value.substr(1, Value.size() - 2) : Value;
    Found = true;
  });
  return Boundary;
}

TKXPartHeader TKXMultipartReader::ParsePartHeader(std::string_view ABlock) {
  TKXPartHeader H;
  size_t Start = 0;
  while (Start <= ABlock.size()) {
    size_t End = ABlock.find("\r\n", Start);
    if (End == std::string_view::npos) End = ABlock.size();
    const std::string_view Line = ABlock.substr(Start, End - Start);
    Start = End + 2;
    const size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos) continue;
    const std::string_view Field = Trimmed(Line.substr(0, Colon));
    const std::string_view Value = Line.substr(Colon + 1);
    if (SameText(Field, "Content-Type")) {
      H.HasContentType = true;
      H.ContentType = std::string(Value);
    } else if (SameText(Field, "Content-Disposition")) {
      ForEachParam(Value, [&H](std::string_view AParam) {
        std::string_view Name, Val;
        if (!SplitParam(AParam, Name, Val)) return;
        const bool Quoted = IsQuoted(Val);
        const std::string_view Inner = Quoted ? Val.substr(1, Val.size() - 2) : Val;
        if (SameText(Name, "name")) {
          H.Name = Inner;
        } else if (SameText(Name, "filename")) {
          H.HasFileName = true;
          // Some browsers send the whole client path; keep the name after its folder.
          const size_t Folder = Inner.find_last_of("\\:");
          H.FileName = Quoted ? Inner.substr(Folder == std::string_view::npos ? 0 : Folder + 1) : Val;
        } else if (SameText(Name, "filesize") && Quoted) {
          int64_t Size = -1;
          H.FileSize = TryStrToInt64(Inner, Size) ? Size : -1;
        }
      });
    }
  }
  return H;
}
