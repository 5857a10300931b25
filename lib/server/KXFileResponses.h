#pragma once
// Answers from files, without a session: the files folder, the per-run cache folder (a session's
// cache area only to that session's address and browser), the internal scripts, images and style
// sheets, and the icon; each with its modification time for the caching headers.
#include <memory>
#include <string>

class IKXSessionDispatch;
class TKXServerControllerBase;
class TSkStream;
class TSyncLog;
class TWebRequest;
class TWebResponse;
struct TKXDispatchState;

class TKXFileResponses {
public:
  // All three outlive the answers (one request's).
  TKXFileResponses(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions, TKXDispatchState& AState);

  // "/files/..." and "/filesnc/...": the controller's OnFileAccess may refuse (403).
  void Files(TWebRequest& ARequest, TWebResponse& AResponse);
  // "/cache/...".
  void Cache(TWebRequest& ARequest, TWebResponse& AResponse);
  // An internal file: APrefix names its kind, AResourceFile the file, AExtension (when given) its
  // content type; ALogWord starts the log line.
  void Internal(TWebRequest& ARequest, TWebResponse& AResponse, const std::string& APrefix,
                const std::string& AResourceFile, const std::string& AExtension, const std::string& ALogWord);
  // "/favicon.ico": the files folder's own, else the framework's.
  void FavIcon(TWebRequest& ARequest, TWebResponse& AResponse);
  // An image path keeps its sub-folders: "/gfx/a/b.gif" names "a/b.gif".
  std::string GfxFileName() const;

  // A file of the disk: 404 when it is not a regular file, 304 when not modified since the
  // request's If-Modified-Since, else its content, type and modification time.
  static void ServeFile(TWebRequest& ARequest, TWebResponse& AResponse, const std::string& AFileName);
  // Internal file as a read-only stream the caller owns ("Resource %s not found.").
  static std::unique_ptr<TSkStream> ResourceAsStream(const std::string& AName);

private:
  TSyncLog& Log();

  TKXServerControllerBase& FController;
  IKXSessionDispatch& FSessions;
  TKXDispatchState& FState;
};
