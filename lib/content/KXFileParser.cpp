/*
 * Parses a multipart/form-data body once, on the first request for its fields or files. Parse runs
 * ReadBody, which feeds the body to a TKXMultipartReader. The reader's begin, data and end
 * callbacks share FPartKind, FPartName, FFieldValue and FHTTPFile. Through them each part becomes
 * a "name=value" content field or a THTTPFile filled chunk by chunk. On a failure every partial
 * result is cleared and the message is stored, so later calls raise it again. KXAddFileParser
 * registers the class with a factory that reads the upload folder at each request.
 */
#include "content/KXFileParser.h"

#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "content/KXMultipartReader.h"
#include "SkStrUtils.h"
#include "SkStringList.h"

namespace {

const char kNoBoundary[] = "Malformed multipart body: no boundary in the content type";
const char kOctetStream[] = "application/octet-stream";
constexpr int kReadBlockSize = 65536;

}  // namespace

TKXFileParser::TKXFileParser(TWebRequest& AWebRequest, std::string AUploadFolder)
    : TAbstractContentParser(AWebRequest),
      FUploadFolder(std::move(AUploadFolder)),
      FMaxPartHeaderSize(TKXMultipartReader::kDefaultMaxPartHeaderSize),
      FMaxParts(TKXMultipartReader::kDefaultMaxParts) {}

TKXFileParser::~TKXFileParser() {
  FHTTPFile.reset();
  FHTTPFiles.reset();
  FContentFields.reset();
}

bool TKXFileParser::CanParse(TWebRequest& AWebRequest) {
  if (AWebRequest.MethodType() != mtPost) return false;
  const std::string Type = AWebRequest.ContentType();
  // Only the media type before the first ";" counts, trimmed and case-insensitive:
  // "Multipart/Form-Data; boundary=x" passes.
  return SameText(Trim(std::string_view(Type).substr(0, Type.find(';'))), "MULTIPART/FORM-DATA");
}

TSkStringList& TKXFileParser::GetContentFields() {
  Parse();
  return *FContentFields;
}

THTTPFiles& TKXFileParser::HTTPFiles() {
  Parse();
  return *FHTTPFiles;
}

std::shared_ptr<THTTPFiles> TKXFileParser::SharedHTTPFiles() {
  Parse();
  // Callers get shared ownership, so the records can outlive this parser.
  return FHTTPFiles;
}

void TKXFileParser::Parse() {
  // The body is read only once; later calls either rethrow the stored refusal or return the
  // results already built.
  if (FParsed) {
    if (!FError.empty()) throw EKXException(FError);
    return;
  }
  // Set before reading, so a parse that throws is never retried.
  FParsed = true;
  FContentFields = std::make_unique<TSkStringList>();
  FHTTPFiles = std::make_shared<THTTPFiles>();
  try {
    ReadBody();
  } catch (const std::exception& E) {
    // Nothing of a refused body survives: its temporary files go now.
    FHTTPFile.reset();
    FHTTPFiles->Clear();
    FContentFields->Clear();
    FFieldValue.clear();
    FError = E.what();
    // Guarantees a non-empty FError, which is what marks the body as refused.
    if (FError.empty()) FError = "Malformed multipart body";
    throw;
  }
}

void TKXFileParser::ReadBody() {
  const std::string Raw = FWebRequest.RawContent();
  const int Length = FWebRequest.ContentLength();
  // With no body, the lists stay empty and no error is raised.
  if (Raw.empty() && Length <= 0) return;   // nothing was posted

  const std::string Boundary = TKXMultipartReader::BoundaryFromContentType(FWebRequest.ContentType());
  if (Boundary.empty()) throw EKXException(kNoBoundary);

  TKXMultipartReader Reader(Boundary);
  Reader.SetMaxPartHeaderSize(FMaxPartHeaderSize);
  Reader.SetMaxParts(FMaxParts);
  // A part without a name is dropped. One with a non-empty filename becomes a file record. Any
  // other part, including an empty file input, becomes a field.
  Reader.OnPartBegin = [this](const TKXPartHeader& H) {
    FPartName = H.Name;
    FFieldValue.clear();
    if (H.Name.empty()) {
      FPartKind = TPartKind::Ignored;
    } else if (H.HasFileName && !H.FileName.empty()) {
      FPartKind = TPartKind::File;
      FHTTPFile = std::make_unique<THTTPFile>(FUploadFolder, H.Name, H.FileSize, H.HasContentType ? H.ContentType : kOctetStream,
                                              H.FileName);
    } else {
      FPartKind = TPartKind::Field;
    }
  };
  Reader.OnPartData = [this](std::string_view AData) {
    // The data of ignored parts is discarded.
    if (FPartKind == TPartKind::File) FHTTPFile->WriteData(AData);
    else if (FPartKind == TPartKind::Field) FFieldValue.append(AData);
  };
  Reader.OnPartEnd = [this] {
    if (FPartKind == TPartKind::File) {
      FHTTPFile->CloseStream();
      FContentFields->Add(FPartName + "=" + Trim(FHTTPFile->FileName()));
      // Moving the record out leaves FHTTPFile null between parts.
      FHTTPFiles->Add(std::move(FHTTPFile));
    } else if (FPartKind == TPartKind::Field) {
      // Exactly what was typed: only the CR LF before the delimiter is framing.
      FContentFields->Add(FPartName + "=" + FFieldValue);
      FFieldValue.clear();
    }
    FPartKind = TPartKind::Ignored;
  };

  TKXMultipartResult Result = Reader.Feed(Raw);
  // A transport that delivered only part of the body: read the rest until the client stops.
  int64_t Left = static_cast<int64_t>(Length) - static_cast<int64_t>(Raw.size());
  std::string Block;   // made only for a body the transport left partly unread
  while (Result == TKXMultipartResult::NeedMore && Left > 0) {
    if (Block.empty()) Block.resize(kReadBlockSize);
    const int Got = FWebRequest.ReadClient(Block.data(), static_cast<int>(std::min<int64_t>(Left, kReadBlockSize)));
    // The client stopped or failed; Finish decides whether what arrived is a whole body.
    if (Got <= 0) break;
    Left -= Got;
    Result = Reader.Feed(std::string_view(Block).substr(0, static_cast<size_t>(Got)));
  }
  // Finish runs unless the reader already rejected the body, and it can still reject a truncated
  // one.
  if (Result != TKXMultipartResult::Rejected) Result = Reader.Finish();
  if (Result == TKXMultipartResult::Rejected) throw EKXException(Reader.ErrorMessage());
}

void KXAddFileParser(TContentParsers& AParsers, const TKXEnvironment& AEnvironment) {
  // Repeated calls add the parser only once.
  if (AParsers.Contains(TKXFileParser::StaticClassName())) return;
  AParsers.Add(TContentParserClass{TKXFileParser::StaticClassName(), &TKXFileParser::CanParse,
                                   [&AEnvironment](TWebRequest& R) -> std::unique_ptr<TAbstractContentParser> {
                                     // The reference capture means the upload folder is read each
                                     // time a request gets its parser.
                                     return std::make_unique<TKXFileParser>(R, AEnvironment.Folders().Uploads);
                                   }});
}
