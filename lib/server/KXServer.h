#pragma once
// The framework's single entry point for every HTTP request, as a list of phases: the path is
// routed (TKXPathRouter), the session the request names is found (TKXSessionTracking), the command
// runs (files by TKXFileResponses, pages by TKXMessagePages, session work by the session's request
// processing), every exception maps to its answer through one table, and the caching headers are
// set (TKXCachingHeaders).
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/KXGlobal.h"
#include "core/KXLog.h"
#include "server/KXDispatchState.h"
#include "server/KXFileResponses.h"
#include "server/KXMessagePages.h"
#include "server/KXSessionTracking.h"
#include "session/KXSessionHandle.h"
#include "SkDateTime.h"
#include "SkStringList.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

class TKXApplication;
class TKXAppForm;
class TKXServerControllerBase;
class TKXServerEnvironment;
class IKXSessionDispatch;

// A browser's request to start a session, as the dispatcher read it.
struct TKXStartRequest {
  std::string BrowserText;   // User-Agent, or the text forced by a "32", "WML" or "XHTMLMP" prefix
  std::string ClientIP;
  std::string AuthUser, AuthPassword;
  TWebRequest* Request = nullptr;
  TWebResponse* Response = nullptr;
};

// One dispatcher serves one request (the transport makes a fresh one for each); the controller
// and the registry are the host's, handed over by the factory that makes dispatchers.
class TKXServer : public IWebDispatcher {
public:
  TKXServer(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions);
  ~TKXServer() override;
  // The controller's OnBeforeDispatch, the dispatch, then compression, OnAfterDispatch and the
  // byte count (KXServerAfterDispatch).
  bool HandleRequest(TWebRequest& ARequest, TWebResponse& AResponse) override;

  void KXServerBeforeDispatch(TWebRequest* Request, TWebResponse* Response, bool& Handled);
  void KXServerDefaultAction(TWebRequest* Request, TWebResponse* Response, bool& Handled);
  void KXServerAfterDispatch(TWebRequest* Request, TWebResponse* Response, bool& Handled);

  // Clears what requests left in this thread's state (the current session): a pooled connection
  // thread starts its next connection as a fresh thread would.
  static void ResetThreadState();

private:
  // The phases of a dispatch, in order.
  void Dispatch(TWebRequest* ARequest, TWebResponse* AResponse);
  bool RedirectToSSL(TWebRequest* ARequest, TWebResponse* AResponse);
  void ReadCredentials(TWebRequest* ARequest);
  // False when the fields are past the limits: the request is then refused.
  bool ReadParams(TWebRequest* ARequest, TWebResponse* AResponse);
  void DetermineClientIP(TWebRequest* ARequest);
  // A request that would change a session's state while the browser says it comes from another site.
  bool FromAnotherSite(TWebRequest* ARequest);
  // A GET of a page address only shows the page: the actions it names are dropped.
  void DropActionsOfAGet(TWebRequest* ARequest);
  void RunCommand(TWebRequest* ARequest, TWebResponse* AResponse);
  void HandleException(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
  void Finish(TWebRequest* ARequest, TWebResponse* AResponse);
  void ReleaseSession();

  // The answers to exceptions, one per class of the table in the .cpp (anything else: the
  // controller's OnException, else the error page).
  struct TErrorAnswer;
  static const TErrorAnswer kErrorAnswers[];
  void AnswerNoCookies(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
  void AnswerUnknownBrowser(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
  void AnswerInvalidSession(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
  void AnswerDeviceNotSupported(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
  void AnswerApplicationError(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
  void ServeReference(TWebRequest* ARequest, TWebResponse* AResponse, class TKXFileReference& AReference,
                      const std::exception& AException, bool ARedirectFileToFilesURL);

  // Answers with AStatus and a plain text saying why; nothing of the request reaches a session.
  void Refuse(TWebResponse* AResponse, int AStatus, const std::string& AWhy);

  bool CheckCredentials();
  bool CheckSessionCredentials();
  void SendChallenge(TWebResponse* AResponse);
  bool StartSession(TWebRequest* ARequest, TWebResponse* AResponse, std::string& AStartURL);
  void CommandStart(TWebRequest* ARequest, TWebResponse* AResponse);
  void CommandExec(TWebRequest* ARequest, TWebResponse* AResponse);
  void CommandStop(TWebRequest* ARequest, TWebResponse* AResponse);
  // The page's waiting request: answered at once with an answer it has not applied or with what
  // changed, else parked until posted work changes something or the wait times out.
  void CommandPush(TWebRequest* ARequest, TWebResponse* AResponse);
  // Where a stop with an address sends the browser: the address when its host is this one or an
  // allowed one, else the start address.
  std::string StopRedirectTarget(TWebRequest* ARequest, const std::string& ARest);
  void CommandUnknown(TWebRequest* ARequest, TWebResponse* AResponse);
  // The track id as a number: 0 when empty or not a number; outside 32 bits a range error.
  unsigned TrackIDNumber() const;
  void ExecSession(TWebRequest* ARequest, TWebResponse* AResponse, TCmdCondition ACommand);
  void RunExec(TWebRequest* ARequest, TWebResponse* AResponse, unsigned ATrackID, TCmdCondition ACommand);

  // Creates a session for the start request, registered, with its main form shown, and holds it
  // in FState.Session.
  void NewSession(const TKXStartRequest& AStart, std::string& AStartURL);
  // Runs one request of the held session; a request that ended the session lets it go here.
  void Exec(unsigned ATrackID, TCmdCondition ACommand, TWebRequest* ARequest, TWebResponse* AResponse);
  // Applies "KX_width"/"KX_height"; with AReply the response becomes the resize script page.
  void ApplyWindowSize(TWebRequest* ARequest, TWebResponse* AResponse, bool AReply);
  void Bind(TWebRequest* ARequest, TWebResponse* AResponse);
  // The main form page mode asked for, when the request named one.
  TKXAppForm* CreatePageForm(TKXApplication* ASession);

  TKXServerControllerBase& Controller() { return FController; }
  TKXServerEnvironment& Environment();
  TSyncLog& Log();
  TKXServerControllerBase& FController;
  IKXSessionDispatch& FSessions;
  TKXDispatchState FState;
  TKXSessionTracking FTracking;
  TKXFileResponses FFiles;
  TKXMessagePages FPages;
};
