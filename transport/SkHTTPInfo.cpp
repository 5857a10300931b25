#include "SkHTTPInfo.h"

#include <algorithm>
#include <istream>

#include "SkCustomHTTPServer.h"
#include "SkIOHandler.h"
#include "SkStrUtils.h"
#include "SkTCPServer.h"

namespace {

// Every header text passes here on its way out: a CR, LF or NUL inside a value (a redirect
// address or a cookie made from a request) would end the line and let the requester add
// headers of their own. They go out percent-encoded, which keeps an address an address.
void AppendHeaderSafe(std::string& AOut, std::string_view AText) {
  const auto Unsafe = [](char Ch) { return Ch == '\r' || Ch == '\n' || Ch == '\0'; };
  if (std::none_of(AText.begin(), AText.end(), Unsafe)) {
    AOut += AText;
    return;
  }
  for (const char Ch : AText) {
    if (Ch == '\r') AOut += "%0D";
    else if (Ch == '\n') AOut += "%0A";
    else if (Ch == '\0') AOut += "%00";
    else AOut += Ch;
  }
}

// Answers whose body is at most this long leave in one send with their header block.
constexpr int64_t kOneSendBody = 64 * 1024;

const char kHeaderAlreadyWritten[] = "Header has already been written.";

const struct {
  int Code;
  const char* Text;
} kResponseTexts[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method not allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity To Long"},
    {414, "Request-URI Too Long. 256 Chars max"},
    {415, "Unsupported Media Type"},
    {417, "Expectation Failed"},
    {431, "Request Header Fields Too Large"},   // the header block cap's answer
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
};

// Answers that never carry a body, whatever their framing says.
bool BodylessStatus(int ACode) { return (ACode >= 100 && ACode < 200) || ACode == 204 || ACode == 304; }

const char* const kCommandNames[] = {"UNKNOWN", "HEAD", "GET", "POST", "DELETE", "PUT", "TRACE", "OPTIONS"};

TDateTime ParsedDate(const std::string& AText) {
  TDateTime D = 0;
  return !AText.empty() && TryParseHTTPDate(AText, D) ? D : 0;
}

}  // namespace

THTTPCommandType SkCommandType(std::string_view ACommand) {
  for (int I = 1; I < 8; ++I)
    if (SameText(ACommand, kCommandNames[I])) return static_cast<THTTPCommandType>(I);
  return THTTPCommandType::hcUnknown;
}

std::string SkResponseText(int ACode) {
  for (const auto& R : kResponseTexts)
    if (R.Code == ACode) return R.Text;
  return "Unknown Response Code";
}

// ---- entity headers ----

TSkEntityHeaderInfo::TSkEntityHeaderInfo() {
  FRawHeaders.SetFoldLinesLength(1024);
}

void TSkEntityHeaderInfo::ProcessHeaders() {
  std::string Length, Range, Date, LastModified, Exp;
  FRawHeaders.ValuesInto({{"Connection", &FConnection},
                          {"Content-Version", &FContentVersion},
                          {"Content-Disposition", &FContentDisposition},
                          {"Content-Encoding", &FContentEncoding},
                          {"Content-Language", &FContentLanguage},
                          {"Content-Type", &FContentType},
                          {"Content-Length", &Length},
                          {"Cache-control", &FCacheControl},
                          {"Content-Range", &Range},
                          {"Date", &Date},
                          {"Last-Modified", &LastModified},
                          {"Expires", &Exp},
                          {"Pragma", &FPragma}});
  int64_t N = -1;
  FContentLength = TryStrToInt64(Length, N) && N >= 0 ? N : -1;
  FHasContentLength = FContentLength >= 0;
  // "bytes start-end/total"
  if (StartsText("bytes", Range)) {
    const std::string Bytes = Trim(std::string_view(Range).substr(5));
    const size_t Dash = Bytes.find('-'), Slash = Bytes.find('/');
    int64_t V = 0;
    if (Dash != std::string::npos && TryStrToInt64(Bytes.substr(0, Dash), V)) FContentRangeStart = V;
    if (Dash != std::string::npos &&
        TryStrToInt64(Bytes.substr(Dash + 1, Slash == std::string::npos ? std::string::npos : Slash - Dash - 1), V))
      FContentRangeEnd = V;
    if (Slash != std::string::npos && TryStrToInt64(Bytes.substr(Slash + 1), V)) FContentRangeInstanceLength = V;
  }
  FDate = ParsedDate(Date);
  FLastModified = ParsedDate(LastModified);
  // Expires: seconds from now (negative: none) or an HTTP date
  int64_t Secs = 0;
  if (TryStrToInt64(Exp, Secs))
    FExpires = Secs >= 0 ? NowUTC() + static_cast<double>(Secs) / 86400.0 : 0;
  else
    FExpires = ParsedDate(Exp);
}

void TSkRequestHeaderInfo::ProcessHeaders() {
  TSkEntityHeaderInfo::ProcessHeaders();
  std::string R;
  FRawHeaders.ValuesInto({{"Accept", &FAccept},
                          {"Accept-Charset", &FAcceptCharSet},
                          {"Accept-Encoding", &FAcceptEncoding},
                          {"Accept-Language", &FAcceptLanguage},
                          {"Expect", &FExpect},
                          {"Host", &FHost},
                          {"From", &FFrom},
                          {"Referer", &FReferer},
                          {"User-Agent", &FUserAgent},
                          {"Proxy-Connection", &FProxyConnection},
                          {"Range", &R}});
  const size_t Eq = R.find('=');
  FRange = Eq == std::string::npos ? std::string() : R.substr(Eq + 1);
}

// ---- response ----

TSkHTTPResponseInfo::TSkHTTPResponseInfo(TSkTCPConnection* AConnection, TSkCustomHTTPServer* AServer)
    : FTCPConnection(AConnection), FHTTPServer(AServer) {
  // A server must not fold a long header line: clients may take the continuation for a broken head.
  FRawHeaders.SetFoldLines(false);
  FCustomHeaders.SetFoldLines(false);
}

TSkHTTPResponseInfo::~TSkHTTPResponseInfo() { ReleaseContentStream(); }

void TSkHTTPResponseInfo::SetResponseNo(int ACode) {
  FResponseNo = ACode;
  FResponseText = SkResponseText(ACode);
  if (ACode == 404) FCloseConnection = true;
}

void TSkHTTPResponseInfo::SetContentStream(std::istream* AStream) {
  if (AStream == FContentStream) return;
  ReleaseContentStream();
  FContentStream = AStream;
}

void TSkHTTPResponseInfo::ReleaseContentStream() {
  if (FFreeContentStream) delete FContentStream;
  FContentStream = nullptr;
}

void TSkHTTPResponseInfo::Redirect(std::string_view AURL) {
  SetResponseNo(302);
  FLocation = std::string(AURL);
}

std::string TSkHTTPResponseInfo::StatusPage() const {
  std::string R;
  R.reserve(48 + FResponseText.size());
  R += "<HTML><BODY><B>";
  AppendInt(R, FResponseNo);
  R += ' ';
  R += FResponseText;
  R += "</B></BODY></HTML>";
  return R;
}

void TSkHTTPResponseInfo::ResolveContentLength() {
  if (FContentLength != -1) return;
  if (!FContentText.empty()) {
    FContentLength = static_cast<int64_t>(FContentText.size());
  } else if (FContentStream) {
    FContentStream->clear();
    const auto Pos = FContentStream->tellg();
    FContentStream->seekg(0, std::ios::end);
    FContentLength = static_cast<int64_t>(FContentStream->tellg());
    FContentStream->seekg(Pos);
  }
}

void TSkHTTPResponseInfo::WriteHeader() {
  std::string Block = BuildHeader();
  // a header without its content: one send for the whole block, through the write buffer
  TSkIOHandler& IO = FTCPConnection->IOHandler();
  IO.WriteBufferOpen();
  try {
    IO.Write(Block);
    IO.WriteBufferClose();
  } catch (...) {
    IO.WriteBufferCancel();
    throw;
  }
}

std::string TSkHTTPResponseInfo::BuildHeader() {
  if (FHeaderHasBeenWritten) throw ESkHTTPHeaderAlreadyWritten(kHeaderAlreadyWritten);
  FHeaderHasBeenWritten = true;
  ResolveContentLength();
  FHeaderFramed = FramesEveryAnswer();
  if (FHeaderFramed) FrameBody();
  TSkHeaderList& H = FRawHeaders;
  H.Clear();
  H.AddValue("Connection", FCloseConnection ? "close" : "keep-alive");
  const std::pair<const char*, const std::string*> Entity[] = {
      {"Content-Version", &FContentVersion}, {"Content-Disposition", &FContentDisposition},
      {"Content-Encoding", &FContentEncoding}, {"Content-Language", &FContentLanguage},
      {"Content-Type", &FContentType}};
  for (const auto& [Name, Value] : Entity)
    if (!Value->empty()) H.AddValue(Name, *Value);
  if (FContentLength >= 0) H.AddValue("Content-Length", IntToStr(FContentLength));
  if (!FCacheControl.empty()) H.AddValue("Cache-control", FCacheControl);
  if (FDate > 0) H.AddValue("Date", FormatHTTPDate(FDate));
  if (FExpires > 0) H.AddValue("Expires", FormatHTTPDate(FExpires));
  if (!FPragma.empty()) H.AddValue("Pragma", FPragma);
  for (const std::string& L : FCustomHeaders) H.Add(L);
  if (FContentRangeStart >= 0 || FContentRangeEnd >= 0 || FContentRangeInstanceLength >= 0) {
    const std::string Part = FContentRangeStart >= 0 && FContentRangeEnd >= 0
                                 ? IntToStr(FContentRangeStart) + "-" + IntToStr(FContentRangeEnd)
                                 : "*";
    H.AddValue("Content-Range", "bytes " + Part + "/" +
                                    (FContentRangeInstanceLength >= 0 ? IntToStr(FContentRangeInstanceLength) : "*"));
  }
  if (!FAcceptRanges.empty()) H.AddValue("Accept-Ranges", FAcceptRanges);
  if (!FServer.empty()) H.SetValue("Server", FServer);
  if (!FLocation.empty()) H.SetValue("Location", FLocation);
  if (FLastModified > 0) H.SetValue("Last-Modified", FormatHTTPDate(FLastModified));
  if (!FAuthRealm.empty()) {
    SetResponseNo(401);
    H.SetValue("WWW-Authenticate", "Basic realm=\"" + FAuthRealm + "\"");
    H.SetValue("Content-Type", "text/html");
    FContentText = StatusPage();
    FContentLength = static_cast<int64_t>(FContentText.size());
    H.SetValue("Content-Length", IntToStr(FContentLength));
  }

  std::string Block;
  Block.reserve(256);
  Block += "HTTP/1.1 ";
  AppendInt(Block, FResponseNo);
  Block += ' ';
  AppendHeaderSafe(Block, FResponseText);
  Block += "\r\n";
  for (const std::string& L : H) {
    AppendHeaderSafe(Block, L);
    Block += "\r\n";
  }
  for (const TSkCookieRFC2109& C : FCookies) {
    Block += "Set-Cookie: ";
    AppendHeaderSafe(Block, C.ServerCookie());
    Block += "\r\n";
  }
  Block += "\r\n";
  return Block;
}

// On a kept connection the client finds the end of every body by its length; a server that keeps
// connections frames its closing answers too, so clients see one kind of answer.
bool TSkHTTPResponseInfo::FramesEveryAnswer() const {
  return !FCloseConnection || (FHTTPServer && FHTTPServer->KeepAlive());
}

// A body whose length cannot be known closes the connection instead; an empty answer says 0.
void TSkHTTPResponseInfo::FrameBody() {
  if (FContentLength >= 0 || BodylessStatus(FResponseNo)) return;
  if (FContentStream)
    FCloseConnection = true;
  else
    FContentLength = 0;
}

void TSkHTTPResponseInfo::WriteContent() {
  TSkIOHandler& IO = FTCPConnection->IOHandler();
  try {
    SendContent(IO);
  } catch (...) {
    IO.SetMoreToFollow(false);
    throw;
  }
  IO.SetMoreToFollow(false);
}

void TSkHTTPResponseInfo::SendContent(TSkIOHandler& AIO) {
  const bool StatusPageBody = FContentText.empty() && !FContentStream;
  if (!FHeaderHasBeenWritten) {
    if (StatusPageBody && FramesEveryAnswer() && FContentLength == -1 && !BodylessStatus(FResponseNo)) {
      FContentLength = static_cast<int64_t>(StatusPage().size() + 2);
      FStatusPageCounted = true;
    }
    ResolveContentLength();
    std::string Block = BuildHeader();
    // The close follows the last answer of a connection at once: its tail waits to leave with it,
    // one segment instead of two.
    AIO.SetMoreToFollow(FCloseConnection);
    // header and a body of moderate size leave in one send; a larger stream follows it in blocks
    if (!FHeadRequest && AppendBody(Block)) {
      AIO.Write(Block);
      FContentText.clear();
      ReleaseContentStream();
      return;
    }
    AIO.SetMoreToFollow(FCloseConnection || (!FHeadRequest && FContentStream && FContentLength > 0));
    AIO.Write(Block);
  }
  AIO.SetMoreToFollow(FCloseConnection);
  if (!FHeadRequest) {
    if (!FContentText.empty())
      AIO.Write(FContentText);
    else if (FContentStream)
      AIO.Write(*FContentStream, 0);
    else if (!FHeaderFramed || FStatusPageCounted)
      AIO.Write(StatusPage() + "\r\n");
  }
  FContentText.clear();
  ReleaseContentStream();
}

// Appends what WriteContent sends after the header block, when it is text, the status page or a
// stream of known moderate size; false when it is a larger stream, sent after the block.
bool TSkHTTPResponseInfo::AppendBody(std::string& ABlock) {
  if (!FContentText.empty()) {
    ABlock += FContentText;
    return true;
  }
  if (!FContentStream) {
    if (!FHeaderFramed || FStatusPageCounted) ABlock += StatusPage() + "\r\n";
    return true;
  }
  if (FContentLength < 0 || FContentLength > kOneSendBody) return false;
  std::istream& In = *FContentStream;
  In.clear();
  In.seekg(0, std::ios::end);
  // the stream goes whole: a length that says otherwise keeps the stream's own way out
  if (static_cast<int64_t>(In.tellg()) != FContentLength) return false;
  In.seekg(0, std::ios::beg);
  const size_t Start = ABlock.size();
  ABlock.resize(Start + static_cast<size_t>(FContentLength));
  In.read(ABlock.data() + Start, static_cast<std::streamsize>(FContentLength));
  // a stream shorter than its size is the stream writer's failure, raised as it would be there
  if (In.gcount() != static_cast<std::streamsize>(FContentLength)) throw ESkNoDataToRead("No data to read.");
  return true;
}
