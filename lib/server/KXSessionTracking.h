#pragma once
// Session tracking: the session and track ids a request carries in its address, its fields or its
// cookies (by the controller's tracking method), the binding of a tagged session, the lookup of
// the session a request names and the session cookies.
#include <string>

class IKXSessionDispatch;
class TKXServerControllerBase;
class TWebRequest;
class TWebResponse;
struct TKXDispatchState;

class TKXSessionTracking {
public:
  // All three outlive the tracking (one request's).
  TKXSessionTracking(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions, TKXDispatchState& AState);

  // Fills the state's session and track ids; under cookie tracking a re-entry without a session
  // may become a start. Raises EInvalidSession or ENoCookieSupportException as the case is.
  void ExtractIDs(TWebRequest& ARequest, TWebResponse& AResponse);
  // Locks the session the state names into it, after checking the request's address and browser
  // against the session's ("Session not found. Session may have expired." when it is gone).
  void FindSession(TWebRequest& ARequest);
  // The session and cookie-check cookies of the held session (nothing without one or a response).
  void SetSessionCookies(TWebResponse* AResponse);
  // The framework's cookies of the answer, wherever they were set, out of the page scripts' reach,
  // sent on no other site's requests but links (SameSite=Lax), and over HTTPS only on HTTPS.
  void ProtectCookies(TWebRequest& ARequest, TWebResponse& AResponse) const;
  // The configured re-entry options as this request sees them (page mode's re-entry adds its own).
  std::string ReEntryWord() const;
  bool ReEntryAutoCreates() const;

private:
  void ExtractCookieIDs(TWebRequest& ARequest, TWebResponse& AResponse);
  void BindTaggedSession(TWebRequest& ARequest);

  TKXServerControllerBase& FController;
  IKXSessionDispatch& FSessions;
  TKXDispatchState& FState;
};
