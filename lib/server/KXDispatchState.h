#pragma once
// Where one dispatch stands: what the dispatcher and its helpers (tracking, files, answers) read
// from the request and decide about the answer. Local to one request.
#include <string>

#include "server/KXPathRouter.h"
#include "session/KXSessionHandle.h"
#include "SkStringList.h"

struct TKXDispatchState {
  TKXParsedPath Path;
  std::string SessionID, TrackID;
  std::string ClientIP;
  std::string UserName, Password;
  TSkStringList Params;
  TKXSessionHandle Session;
  bool Cacheable = true;
  bool Authorised = true;
  bool SkipCaching = false;   // 401 and 403 answers get no caching headers
  bool OwnDocument = false;   // a frame document the framework wrote for the session's page
  std::string ExecWord;
};
