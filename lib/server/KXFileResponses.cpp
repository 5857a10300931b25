/*
 * Serves answers from disk files and built-in resources, setting the status, content type and
 * modification time, and records in the shared dispatch state whether the answer may be cached.
 * Files and Cache check the requested name (and for the cache, the owning session) before passing
 * a full path to ServeFile, which handles existence, If-Modified-Since and the content. Internal
 * and FavIcon fall back to resources in the executable, dated with the controller's start time.
 * The Cacheable, SkipCaching and OwnDocument flags written here are what the caching headers are
 * later built from.
 */
#include "server/KXFileResponses.h"

#include <sys/stat.h>

#include <filesystem>

#include "content/KXContentTypes.h"
#include "content/KXInternalFiles.h"
#include "core/KXBrowser.h"
#include "core/KXEnvironment.h"
#include "server/KXDispatchState.h"
#include "server/KXServerControllerBase.h"
#include "server/KXSessionDispatch.h"
#include "session/KXApplication.h"
#include "SkCodec.h"
#include "SkStrUtils.h"
#include "SkStream.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace fs = std::filesystem;

namespace {

// A disk path inside the files or cache folder: no "..", no absolute or backslashed names, in any encoding.
bool IsSafeRelativeName(const std::string& AName) {
  std::string Decoded = AName;
  // Repeated decoding catches names encoded more than once: "%252e%252e" becomes "%2e%2e" and then
  // "..". A name that still changes after three passes is checked as it stands, and a failed
  // decode refuses it.
  for (int Pass = 0; Pass < 3; ++Pass) {
    std::string Next;
    if (!TryURLDecodePath(Decoded, Next)) return false;
    if (Next == Decoded) break;
    Decoded = Next;
  }
  // Empty, rooted or backslashed names are refused, and below, so is any ".." segment anywhere.
  if (Decoded.empty() || Decoded[0] == '/' || Decoded.find('\\') != std::string::npos) return false;
  if (Decoded.find('\0') != std::string::npos) return false;
  for (const std::string& Part : SplitString(Decoded, '/'))
    if (Part == "..") return false;
  return true;
}

TDateTime FileModified(const std::string& APath) {
  struct stat St;
  // A failed stat returns -1, which ServeFile treats as not found.
  if (stat(APath.c_str(), &St) != 0) return -1;
  return UTCToLocal(UnixToDateTime(St.st_mtime));
}

}  // namespace

TKXFileResponses::TKXFileResponses(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions,
                                   TKXDispatchState& AState)
    : FController(AController), FSessions(ASessions), FState(AState) {}

TSyncLog& TKXFileResponses::Log() { return FController.Environment().Log(); }

void TKXFileResponses::Files(TWebRequest& ARequest, TWebResponse& AResponse) {
  TKXServerControllerBase& C = FController;
  const std::string& Name = FState.Path.FileName;
  if (C.OnFileAccess) {
    // Valid starts false, so a handler that never sets it refuses access.
    bool Valid = false;
    C.OnFileAccess(&ARequest, FState.UserName, FState.Password, Name, Valid);
    if (!Valid) {
      AResponse.SetContent("Permission denied");
      AResponse.SetStatusCode(403);
      // The 403 answer gets no caching headers at all.
      FState.SkipCaching = true;
      return;
    }
  }
  // Only cmdFiles answers start out cacheable.
  FState.Cacheable = FState.Path.Command == cmdFiles;
  Log().Log("External File: " + Name);
  if (!IsSafeRelativeName(Name)) {
    AResponse.SetStatusCode(404);
    AResponse.SetReasonString("File not found");
    FState.Cacheable = false;
    return;
  }
  ServeFile(ARequest, AResponse, C.FilesDir() + Name);
  // Not-found and not-modified answers are never cached.
  if (AResponse.StatusCode() != 200) FState.Cacheable = false;
}

void TKXFileResponses::Cache(TWebRequest& ARequest, TWebResponse& AResponse) {
  TKXServerControllerBase& C = FController;
  const std::string& Name = FState.Path.FileName;
  Log().Log("Cache File: " + Name);
  // Only a live session's own files, to its own address and browser: the folder also holds
  // uploads on their way, which no other client may read by name.
  std::string Rest = Name;
  bool Owned = false;
  // The name must start with the segment "user", then the ID of a live session, then a non-empty
  // rest.
  if (SameText(KXFetchSegment(Rest), "user")) {
    const std::string ID = KXFetchSegment(Rest);
    if (TKXSessionHandle Session = FSessions.LookupAndLock(ID)) {
      // The session stays locked while its address and browser are checked and its documents are
      // looked up.
      Session->CheckAddressAndBrowser(FState.ClientIP, DetermineBrowser(ARequest.UserAgent()).Browser);
      Owned = !Rest.empty();
      FState.OwnDocument = Owned && Session->IsOwnDocument(Rest);
    }
  }
  // The safe-name check covers the whole name, so a ".." in the rest is refused as well.
  if (!Owned || !IsSafeRelativeName(Name)) {
    AResponse.SetStatusCode(404);
    AResponse.SetReasonString("File not found");
    FState.Cacheable = false;
    return;
  }
  ServeFile(ARequest, AResponse, C.GetCacheDir() + Name);
  // The session's own frame documents are never cached, nor is any file without a modification
  // time.
  FState.Cacheable = !FState.OwnDocument && AResponse.StatusCode() == 200 && AResponse.LastModified() > 0;
}

void TKXFileResponses::Internal(TWebRequest& ARequest, TWebResponse& AResponse, const std::string& APrefix,
                                const std::string& AResourceFile, const std::string& AExtension,
                                const std::string& ALogWord) {
  const std::string& LogName = FState.Path.FileName;
  // Built-in files change only when the server restarts, so the start time serves as their
  // modification time.
  if (InternalFileNotModified(FController.StartTime(), ARequest.GetFieldByName("If-Modified-Since"))) {
    AResponse.SetStatusCode(304);
    AResponse.SetReasonString("Not modified");
    FState.Cacheable = false;
  } else {
    const std::string Name = APrefix == kKXScriptResourcePrefix ? ScriptResourceName(AResourceFile)
                                                                : InternalResourceName(APrefix, AResourceFile);
    AResponse.SetContentStream(ResourceAsStream(Name));
    AResponse.SetContentType(AExtension.empty() ? InternalFileContentType(ARequest.PathInfo(), Name)
                                                 : ContentTypeOfExtension(AExtension));
    AResponse.SetLastModified(FController.StartTime());
  }
  // The log line carries the final status, 304 or whatever the response already holds.
  Log().Log(ALogWord + IntToStr(AResponse.StatusCode()) + ")" + LogName);
}

// An image path keeps its sub-folders: "/gfx/a/b.gif" names "a/b.gif".
std::string TKXFileResponses::GfxFileName() const {
  const TKXParsedPath& P = FState.Path;
  return P.RemainingPath.empty() ? P.FileName : P.FileName + "/" + P.RemainingPath;
}

void TKXFileResponses::FavIcon(TWebRequest& ARequest, TWebResponse& AResponse) {
  const std::string Disk = FController.FilesDir() + "favicon.ico";
  std::error_code Ec;
  // An error from exists counts as absent, so the built-in icon is used instead.
  if (fs::exists(Disk, Ec)) {
    ServeFile(ARequest, AResponse, Disk);
  } else {
    AResponse.SetContentStream(ResourceAsStream("KX_FAVICON"));
    AResponse.SetLastModified(FController.StartTime());
  }
  // Set after both branches, so the type is always the icon type.
  AResponse.SetContentType(ContentTypeOfExtension(".ico"));
}

std::unique_ptr<TSkStream> TKXFileResponses::ResourceAsStream(const std::string& AName) {
  // resources stay in the executable (or in the table of added ones) for the process's life
  return std::make_unique<TSkViewStream>(InternalFileBytes(AName));
}

void TKXFileResponses::ServeFile(TWebRequest& ARequest, TWebResponse& AResponse, const std::string& AFileName) {
  std::error_code Ec;
  // Directories and missing paths both get 404.
  if (!fs::is_regular_file(AFileName, Ec)) {
    AResponse.SetStatusCode(404);
    AResponse.SendResponse();
    return;
  }
  const TDateTime Modified = FileModified(AFileName);
  // A failed stat (-1) lands here.
  if (Modified <= 0) {
    AResponse.SetStatusCode(404);
    AResponse.SetReasonString("File not found");
    return;
  }
  if (DiskFileNotModified(Modified, ARequest.GetFieldByName("If-Modified-Since"))) {
    AResponse.SetStatusCode(304);
    AResponse.SetReasonString("Not modified");
    return;
  }
  // The file is opened only after every check; the response takes ownership of the stream.
  AResponse.SetContentStream(std::make_unique<TSkFileStream>(AFileName, TSkFileMode::fmOpenRead));
  const std::string Name = fs::path(AFileName).filename().string();
  AResponse.SetContentType(EndsText(".tmp", Name) ? ContentTypeOfExtension("." + Name.substr(0, 3)) : ContentTypeOfFile(Name));
  // Apply later turns this into the Last-Modified header.
  AResponse.SetLastModified(Modified);
}
