/*
 * Implements the request side: method names, telling UTF-8 bodies from Latin-1 ones, and the
 * request's field lists. QueryFields, CookieFields and the default parser's content fields are
 * each built by ExtractHeaderFields on first access and then kept until the request is freed.
 * ContentParser picks among the registered classes, the last added first, and falls back to
 * TContentParser.
 */
#include "SkWebRequest.h"

#include "SkCodec.h"
#include "SkException.h"
#include "SkStrUtils.h"
#include "SkStringList.h"

namespace {

// Fields split on "&" and on line breaks, so a body with one field per line splits too.
const char kQuerySeparators[] = "&\r\n";
const char kQueryWhiteSpace[] = "\r\n";

}  // namespace

TMethodType MethodTypeFromName(std::string_view AMethod) {
  if (AMethod == "GET") return mtGet;
  if (AMethod == "PUT") return mtPut;
  if (AMethod == "POST") return mtPost;
  if (AMethod == "HEAD") return mtHead;
  return mtAny;
}

bool IsUTF8ContentType(std::string_view AContentType) {
  const std::string Upper = UpperCase(AContentType);
  const size_t P = Upper.find("CHARSET");
  // P + 7 starts just past "CHARSET", so "UTF-8" must follow it: "text/html; charset=utf-8"
  // matches, "UTF-8; CHARSET=X" does not.
  return P != std::string::npos && Upper.find("UTF-8", P + 7) != std::string::npos;
}

TAbstractWebRequestFile& TEmptyRequestFiles::Item(int AIndex) {
  throw ESkException("List index out of bounds (" + std::to_string(AIndex) + ")");
}

TContentParser::~TContentParser() = default;

TSkStringList& TContentParser::GetContentFields() {
  if (!FContentFields) {
    FContentFields = std::make_unique<TSkStringList>();
    // A length of zero or less leaves the list empty without reading RawContent.
    if (FWebRequest.ContentLength() > 0)
      ExtractHeaderFields(kQuerySeparators, kQueryWhiteSpace, FWebRequest.RawContent(), *FContentFields, true);
  }
  return *FContentFields;
}

bool TContentParsers::Remove(std::string_view AName) {
  const auto Old = FClasses.size();
  // Every entry with the name goes at once; the size comparison tells whether any matched.
  std::erase_if(FClasses, [&](const TContentParserClass& C) { return AName == C.Name; });
  return FClasses.size() != Old;
}

bool TContentParsers::Contains(std::string_view AName) const {
  for (const auto& C : FClasses)
    if (AName == C.Name) return true;
  return false;
}

std::unique_ptr<TAbstractContentParser> TContentParsers::Create(TWebRequest& ARequest) const {
  // Searched from the back, so a class added later wins over an earlier one that also accepts the
  // request.
  for (auto It = FClasses.rbegin(); It != FClasses.rend(); ++It)
    if (It->CanParse(ARequest)) return It->Create(ARequest);
  return nullptr;
}

void ExtractHeaderFields(std::string_view ASeparators, std::string_view AWhiteSpace, std::string_view AText,
                         TSkStringList& AFields, bool ADecode) {
  size_t I = 0;
  const size_t N = AText.size();
  while (I < N) {
    while (I < N && AWhiteSpace.find(AText[I]) != std::string_view::npos) ++I;
    const size_t Start = I;
    bool InQuote = false;
    for (; I < N; ++I) {
      const char C = AText[I];
      // Separators between a pair of quotes stay in the field, quotes included; an unclosed quote
      // runs to the end of the text.
      if (C == '"') InQuote = !InQuote;
      else if (!InQuote && ASeparators.find(C) != std::string_view::npos) break;
    }
    const std::string_view Field = AText.substr(Start, I - Start);
    if (!Field.empty()) AFields.Add(ADecode ? HTTPDecode(Field) : std::string(Field));
    ++I;   // past the separator
  }
}

TWebRequest::TWebRequest() = default;

TWebRequest::~TWebRequest() {
  // The parser keeps a reference to this request, so it is freed here while every member is still
  // alive.
  FCookieFields.reset();
  FQueryFields.reset();
  FContentParser.reset();
}

std::string TWebRequest::Content() {
  std::string Raw = RawContent();
  // Without a UTF-8 charset each byte is taken as ISO 8859-1, so a byte above 0x7F becomes two
  // UTF-8 bytes.
  return IsUTF8ContentType(ContentType()) ? Raw : Latin1ToUtf8(Raw);
}

TAbstractContentParser& TWebRequest::ContentParser() {
  if (!FContentParser) {
    if (FContentParsers) FContentParser = FContentParsers->Create(*this);
    // Reached when no parsers are set or none accepts the request, so ContentParser never yields
    // null.
    if (!FContentParser) FContentParser = std::make_unique<TContentParser>(*this);
  }
  return *FContentParser;
}

TSkStringList& TWebRequest::QueryFields() {
  if (!FQueryFields) {
    FQueryFields = std::make_unique<TSkStringList>();
    ExtractHeaderFields(kQuerySeparators, kQueryWhiteSpace, Query(), *FQueryFields, true);
  }
  return *FQueryFields;
}

TSkStringList& TWebRequest::CookieFields() {
  if (!FCookieFields) {
    FCookieFields = std::make_unique<TSkStringList>();
    // Example: "a=1; b=2" yields "a=1" and "b=2"; the space after ";" is skipped.
    ExtractHeaderFields(";,", " ", Cookie(), *FCookieFields, false);
  }
  return *FCookieFields;
}
