/*
 * Works out which session a request belongs to and hands it to the dispatch. ExtractIDs reads the
 * session and track ids into the shared TKXDispatchState, taking them from address segments,
 * hidden fields or the session cookie according to the controller's tracking method. A "bind"
 * query naming a tagged session can then replace that id. FindSession locks the named session into
 * the same state, so ExtractIDs has to run before it. SetSessionCookies writes the cookies for the
 * held session, and ProtectCookies hardens them on the response.
 */
#include "server/KXSessionTracking.h"

#include "core/KXBrowser.h"
#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "server/KXDispatchState.h"
#include "server/KXServerControllerBase.h"
#include "server/KXSessionDispatch.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace {

const char* const kSessionNotFound = "Session not found. Session may have expired.";
const char* const kNoCookies = "Your browser does not seem to support cookies or they are disactivated";
const char* const kCookieCheckName = "KX_CookieCheck_";

// Gives -1 for text that is not an integer or lies outside 0..INT32_MAX. An unreadable track id
// therefore compares lower than any valid one.
int TrackIDOrMinusOne(const std::string& AText) {
  int64_t V;
  return TryStrToInt64(AText, V) && V >= 0 && V <= INT32_MAX ? static_cast<int>(V) : -1;
}

}  // namespace

TKXSessionTracking::TKXSessionTracking(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions,
                                       TKXDispatchState& AState)
    : FController(AController), FSessions(ASessions), FState(AState) {}

void TKXSessionTracking::ExtractIDs(TWebRequest& ARequest, TWebResponse& AResponse) {
  TKXParsedPath& P = FState.Path;
  // Only commands that carry ids are examined. A resize that posts KX_SessionID_ takes both ids
  // from its fields, whatever the tracking method.
  if (TKXPathRouter::CarriesIDs(P.Command)) {
    const std::string ResizeID = P.Command == cmdResize ? FState.Params.Values("KX_SessionID_") : std::string();
    if (!ResizeID.empty()) {
      FState.SessionID = ResizeID;
      FState.TrackID = FState.Params.Values("KX_TrackID_");
    } else {
      switch (FController.SessionTrackingMethod()) {
        case tmURL:
          // URL tracking: a re-entry reads both ids from the query, and its track id falls back to
          // the file-name segment. A stop carries only the session id, as the file name. For other
          // commands, ParsePath("/EXEC/7/ABC") leaves FileName "7" (the track id) and
          // RemainingPath "ABC" (the session id).
          if (P.Command == cmdReentry) {
            FState.SessionID = ARequest.QueryFields().Values("KX_SessionID_");
            FState.TrackID = ARequest.QueryFields().Values("KX_TrackID_");
            if (FState.TrackID.empty()) FState.TrackID = P.FileName;
          } else if (P.Command == cmdStop) {
            FState.SessionID = P.FileName;
          } else {
            FState.SessionID = KXFetchSegment(P.RemainingPath);
            FState.TrackID = P.FileName;
          }
          break;
        case tmCookie:
          ExtractCookieIDs(ARequest, AResponse);
          break;
        case tmHidden:
          // Hidden tracking makes the answer uncacheable. A call's remaining query holds the track
          // id and then the session id, and the call is served as an exec. A GET reads the ids
          // from the path as URL tracking does, and a POST reads them from the hidden fields.
          FState.Cacheable = false;
          if (P.Command == cmdCall) {
            FState.TrackID = KXFetchSegment(P.RemainingPath);
            FState.SessionID = P.RemainingPath;
            P.Command = cmdExec;
          } else if (ARequest.MethodType() == mtGet) {
            FState.SessionID = KXFetchSegment(P.RemainingPath);
            FState.TrackID = P.FileName;
          } else {
            FState.TrackID = FState.Params.Values("KX_TrackID_");
            FState.SessionID = FState.Params.Values("KX_SessionID_");
          }
          break;
        default:
          throw EKXException("Unknown session tracking method");
      }
    }
  }
  // Runs for every command. On a GET or HEAD, a "bind" query that names a live tagged session
  // replaces any session id found above.
  BindTaggedSession(ARequest);
}

void TKXSessionTracking::ExtractCookieIDs(TWebRequest& ARequest, TWebResponse& AResponse) {
  TKXServerControllerBase& C = FController;
  TKXParsedPath& P = FState.Path;
  if (P.Command == cmdCall) {
    FState.TrackID = KXFetchSegment(P.RemainingPath);
    P.Command = cmdExec;
  } else {
    FState.TrackID = FState.Params.Values("KX_TrackID_");
  }
  // The cookie value is "<session id>_<track id>", split at the last underscore: "ABC_DEF_12"
  // gives session "ABC_DEF" and track "12". The cookie's track id wins when the request has none
  // or a lower one.
  const std::string Cookie = ARequest.CookieFields().Values("Kexalo_" + C.AppNameNoBlanks());
  const size_t Under = Cookie.rfind('_');
  if (Under != std::string::npos) {
    const std::string CookieTrack = Cookie.substr(Under + 1);
    if (FState.TrackID.empty() || TrackIDOrMinusOne(FState.TrackID) < TrackIDOrMinusOne(CookieTrack))
      FState.TrackID = CookieTrack;
    FState.SessionID = Cookie.substr(0, Under);
  }
  // Without the check cookie, only a re-entry with no KX_SessionID_ field goes on; anything else
  // is reported as missing cookie support. Such a re-entry still needs auto-creation, or it raises
  // session not found.
  if (ARequest.CookieFields().Values(kCookieCheckName) == "Enabled") return;
  if (!(P.Command == cmdReentry && FState.Params.Values("KX_SessionID_").empty()))
    throw ENoCookieSupportException(kNoCookies);
  if (!ReEntryAutoCreates()) throw EInvalidSession(kSessionNotFound);
  FState.ExecWord = ReEntryWord();
  const std::string Bind = ARequest.QueryFields().Values("bind");
  TKXSessionHandle Tagged;
  if (!Bind.empty()) Tagged = FSessions.LookupByTaggedNameAndLock(Bind);
  // A session found through "bind" gets fresh cookies and is then released. Otherwise the re-entry
  // is turned into an uncacheable start.
  if (Tagged) {
    FState.Session = std::move(Tagged);
    SetSessionCookies(&AResponse);   // a re-entry through "bind" refreshes the session's cookies
    FState.Session.Release();
  } else {
    P.Command = cmdStart;
    FState.Cacheable = false;
  }
}

std::string TKXSessionTracking::ReEntryWord() const {
  return FState.Path.PageReEntry ? std::string(TKXPathRouter::kPageReEntryWord) : FController.ReEntryOptions().Cmd;
}

bool TKXSessionTracking::ReEntryAutoCreates() const {
  return FState.Path.PageReEntry || FController.ReEntryOptions().AutoCreateSession;
}

void TKXSessionTracking::BindTaggedSession(TWebRequest& ARequest) {
  if (ARequest.MethodType() != mtGet && ARequest.MethodType() != mtHead) return;
  const std::string Bind = ARequest.QueryFields().Values("bind");
  if (Bind.empty()) return;
  if (TKXSessionHandle Tagged = FSessions.LookupByTaggedNameAndLock(Bind)) FState.SessionID = Tagged->AppID();
}

void TKXSessionTracking::FindSession(TWebRequest& ARequest) {
  const std::string& Tag = FController.NodeTag();
  // With a node tag configured, an id that does not start with it is counted as a foreign request
  // but is still looked up.
  if (!Tag.empty() && !FState.SessionID.empty() && !StartsText(Tag, FState.SessionID))
    FController.Environment().Metrics().ForeignSessionRequest();
  TKXSessionHandle Session = FSessions.LookupAndLock(FState.SessionID);
  if (!Session) throw EInvalidSession(kSessionNotFound);
  // The session is checked against the client address and the browser parsed from the user agent
  // before the state takes it.
  Session->CheckAddressAndBrowser(FState.ClientIP, DetermineBrowser(ARequest.UserAgent()).Browser);
  FState.Session = std::move(Session);
}

void TKXSessionTracking::ProtectCookies(TWebRequest& ARequest, TWebResponse& AResponse) const {
  const std::string SessionCookie = "Kexalo_" + FController.AppNameNoBlanks();
  const bool Secure = FController.Proxies().IsSecure(ARequest, FController.SSLPort());
  // Only the session cookie and the check cookie are changed. A SameSite value already set on them
  // is kept.
  for (int I = 0; I < AResponse.Cookies().Count(); ++I) {
    TCookie& Cookie = AResponse.Cookies()[I];
    if (Cookie.Name() != SessionCookie && Cookie.Name() != kCookieCheckName) continue;
    Cookie.SetHttpOnly(true);
    if (Cookie.SameSite().empty()) Cookie.SetSameSite("Lax");
    if (Secure) Cookie.SetSecure(true);
  }
}

void TKXSessionTracking::SetSessionCookies(TWebResponse* AResponse) {
  if (!AResponse || !FState.Session) return;
  TKXServerControllerBase& C = FController;
  TKXApplication& S = *FState.Session.Get();
  const int Timeout = S.SessionTimeOut();
  // Timeout minutes become days: with 20 minutes, the session cookie expires in 20/1440 + 2, about
  // 2.014 days.
  const TDateTime Now = NowLocal() + TimeZoneBiasDays();
  TCookie& Session = AResponse->Cookies().Add();
  Session.SetName("Kexalo_" + C.AppNameNoBlanks());
  Session.SetValue(S.AppID() + "_" + std::to_string(S.TrackID()));
  Session.SetPath(S.AppURLBase());
  // With a timeout of zero or less, the session cookie gets no expiry, but the check cookie still
  // does. The check cookie shares the session cookie's path.
  if (Timeout > 0) Session.SetExpires(Now + Timeout / 1440.0 + 2);
  TCookie& Check = AResponse->Cookies().Add();
  Check.SetName(kCookieCheckName);
  Check.SetValue("Enabled");
  Check.SetPath(Session.Path());
  Check.SetExpires(Now + Timeout / 1440.0 + 1);
}
