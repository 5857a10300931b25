/*
 * Implements one web session: the constructor classifies the first request's browser, takes or
 * generates the session id and fixes a per-session cache folder, while a second constructor
 * rebuilds a stored session from its id alone. Each request is bracketed by Initialize, which
 * stores the request and response and sets up WAP output, and UnInitialize, which clears those
 * per-request pointers again; CheckAddressAndBrowser holds a request to the address and browser
 * the session began with. Between those calls, form lists, message and window scripts, file
 * sending, URL building and callbacks all work on the stored request, response and active form.
 * Close raises the controller's close event once, and the destructor calls it before tearing down
 * forms, data and the cache folder. A thread-local pointer records which session the current
 * thread is serving.
 */
#include "session/KXApplication.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "content/KXContentTypes.h"
#include "core/KXCast.h"
#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "session/KXServerControllerIntf.h"
#include "session/KXTrustedProxies.h"
#include "core/KXTextEncoding.h"
#include "session/KXWAPClient.h"
#include "SkStrUtils.h"
#include "SkStream.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace fs = std::filesystem;

namespace {

// Runs the class registration during static initialisation; StaticClassInfo names this flag so the
// variable counts as used.
const bool GApplicationRegistered = KXRegisterClass<TKXApplication>();

constexpr const char* kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kIDGroupDigits = 7;   // the largest 32-bit number has 7 base-36 digits
constexpr size_t kTaggedIDDigits = 26;   // after a two-character node tag: still 28 in all

const char* const kUnknownBrowser = "Unknown browser type.";
const char* const kWrongIP =
    "Security Exception: The IP you are using is different than the one that is assigned to the specified session.";
const char* const kWrongSubnet =
    "Security Exception: The IP you are using is from a different subnet than the one that is assigned to the "
    "specified session.";
const char* const kWrongBrowser =
    "Security Exception: The browser you are using is different than the one that is assigned to the specified "
    "session.";
const char* const kTerminated = "Application has terminated";

// ShowMessage puts the message, passed through TextToScriptedHTML, between this text and
// kMessageWindowScriptEnd, so the message ends up inside a single-quoted document.write call.
const char* const kMessageWindowScript =
    "msgWindow=window.open(\"\",\"ShowMessage\",\"menubar=no,scrollbars=yes,status=no,width=300,height=300,"
    "toolbar=no,location=no,resizable=no,directories=no\");\r\nmsgWindow.document.open(\"text/html\", "
    "\"replace\");\r\nmsgWindow.document.write('<HTML><HEAD><TITLE>Message Dialog</TITLE></HEAD>');\r\n"
    "msgWindow.document.write('<BODY>');\r\nmsgWindow.document.write('<CENTER>";
const char* const kMessageWindowScriptEnd =
    "</CENTER>')\r\nmsgWindow.document.write('<FORM onSubmit=\"window.close();\"><CENTER><INPUT TYPE=\"button\" "
    "NAME=\"butnClose\" VALUE=\"Ok\" onClick=\"window.close();\"></CENTER></FORM>');\r\n"
    "msgWindow.document.write('</BODY>');\r\nmsgWindow.document.close();\r\n";

// Window features in the order the browser expects them.
const struct {
  TKXWindowOption Option;
  const char* Text;
} kWindowFeatures[] = {
    {woButtons, ",directories=yes"},     {woStatusBar, ",status=yes"},       {woMenuBar, ",menubar=yes"},
    {woScrollBars, ",scrollbars=yes"},   {woResizable, ",resizable=yes"},    {woCopyHistory, ",copyhistory=yes"},
    {woFullScreen, ",fullscreen=yes"},
};

// Writes AValue in base 36, most significant digit first, left-padded with '0' to seven
// characters. For example, 36 leaves remainder 0 and then 1, giving "0000010"; zero skips the loop
// and gives "0000000".
std::string Base36Group(uint32_t AValue) {
  std::string R(kIDGroupDigits, '0');
  for (int I = kIDGroupDigits - 1; I >= 0 && AValue; --I) {
    R[static_cast<size_t>(I)] = kBase36[AValue % 36];
    AValue /= 36;
  }
  return R;
}

// getrandom may return fewer bytes than asked, so the loop keeps requesting the remainder and
// retries a call interrupted by a signal (EINTR).
void FillRandom(unsigned char* ABuffer, size_t ACount) {
  size_t Done = 0;
  while (Done < ACount) {
    const ssize_t N = getrandom(ABuffer + Done, ACount - Done, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      // Never fall back to a guessable source: no session without a good id.
      throw EKXException(std::string("Cannot generate a session id: ") + std::strerror(errno));
    }
    Done += static_cast<size_t>(N);
  }
}

// ACount base-36 digits, each uniform (bytes of 252 and above are drawn again): 5.17 random bits a
// digit, so 26 of them carry more than 128.
std::string RandomBase36(size_t ACount) {
  // Whole 64-byte blocks are drawn until enough digits are accepted; leftover bytes of the last
  // block are discarded.
  std::string R;
  unsigned char Pool[64];
  while (R.size() < ACount) {
    FillRandom(Pool, sizeof Pool);
    for (unsigned char B : Pool)
      if (B < 252 && R.size() < ACount) R += kBase36[B % 36];
  }
  return R;
}

// A dotted IPv4 address; false for anything else. A first octet above 255 is a range error.
bool ParseIPv4(const std::string& AAddr, uint32_t& AValue) {
  const std::vector<std::string> Parts = SplitString(Trim(AAddr), '.');
  if (Parts.size() != 4) return false;
  uint32_t V = 0;
  for (size_t I = 0; I < 4; ++I) {
    int64_t Octet;
    if (Parts[I].empty() || Parts[I].size() > 10 || !TryStrToInt64(Parts[I], Octet) || Octet < 0) return false;
    if (Octet > 255) {
      if (I == 0) throw ERangeError();
      return false;
    }
    V = V << 8 | static_cast<uint32_t>(Octet);
  }
  AValue = V;
  return true;
}

std::string WithTrailingSlash(std::string S) {
  // An empty string becomes "/".
  if (S.empty() || S.back() != '/') S += '/';
  return S;
}

uint32_t ClassfulMask(uint32_t AAddr) {
  const uint32_t First = AAddr >> 24;
  if (First >= 1 && First <= 124) return 0xFF000000u;
  if (First == 127) return 0xFFFFFFFFu;
  if (First >= 128 && First <= 191) return 0xFFFF0000u;
  if (First >= 192 && First <= 223) return 0xFFFFFF00u;
  throw EKXWrongSubnet(kWrongSubnet);
}

}  // namespace

const TKXClassInfo& TKXApplication::StaticClassInfo() {
  (void)GApplicationRegistered;
  // A function-local static is built once, on first call; the language makes that first
  // initialisation thread-safe.
  static const TKXClassInfo Info = KXClass<TKXApplication, TKXComponent>("TKXApplication");
  return Info;
}

// ---------------------------------------------------------------------------------------------
// Identity and creation

std::string TKXApplication::NewSessionID(const std::string& ANodeTag) {
  // With a node tag the id is the tag followed by 26 uniform base-36 digits. Without one, 16
  // random bytes become four seven-digit groups, 28 characters in all.
  if (!ANodeTag.empty()) return ANodeTag + RandomBase36(kTaggedIDDigits);
  unsigned char G[16];
  FillRandom(G, sizeof G);
  // Laid out as a GUID: a 32-bit field, two 16-bit fields, then eight bytes.
  auto Big32 = [&G](int AAt) {
    return uint32_t{G[AAt]} << 24 | uint32_t{G[AAt + 1]} << 16 | uint32_t{G[AAt + 2]} << 8 | uint32_t{G[AAt + 3]};
  };
  const uint32_t Data1 = Big32(0);
  const uint32_t Data2 = uint32_t{G[4]} << 8 | G[5];
  const uint32_t Data3 = uint32_t{G[6]} << 8 | G[7];
  // The two 16-bit fields are joined into one 32-bit value, so every group encodes exactly 32
  // bits.
  return Base36Group(Data1) + Base36Group(Data2 * 65536u + Data3) + Base36Group(Big32(8)) + Base36Group(Big32(12));
}

// HTML 4.0 browsers map to ctHTML40. Two browser kinds are downgraded to ctHTML32 when the
// controller says so. brUnknown and brNetscape7 fall through to ctUnknown.
TKXClientType TKXApplication::ClientTypeOfBrowser(TKXBrowser ABrowser, const IKXServerController& AController) {
  switch (ABrowser) {
    case brIE: case brGecko: case brOpera: case brSafari: case brChrome:
      return ctHTML40;
    case brIE4:
      return AController.IExplorer4As32() ? ctHTML32 : ctHTML40;
    case brNetscape6:
      return AController.Netscape6As32() ? ctHTML32 : ctHTML40;
    case brNetscape4: case brOther: case brHTML32Test:
      return ctHTML32;
    case brWMLTest: case brXHTMLMPTest: case brWAP:
      return ctWAP;
    case brUnknown: case brNetscape7:
      break;
  }
  return ctUnknown;
}

// ubReject leaves ACurrent unchanged; the constructor throws before ever reaching this for
// ubReject.
TKXClientType TKXApplication::ClientTypeOfUnknownAction(TKXClientType ACurrent) const {
  switch (FController.UnknownBrowserAction()) {
    case ub32: return ctHTML32;
    case ubWAP: return ctWAP;
    case ub40: return ctHTML40;
    case ubReject: break;
  }
  return ACurrent;
}

TKXApplication::TKXApplication(IKXServerController& AController, TKXBrowserType ABrowser,
                               const std::string& AUserAgent, const std::string& AIP, const std::string& AAuthUser,
                               const std::string& AAuthPassword, const std::string& AReferringURL,
                               const TSkStringList& AParams, const std::string& AURLBase)
    : TKXComponent(nullptr), FController(AController) {
  IKXServerController& C = FController;
  FBrowser = ABrowser.Browser;
  FBrowserSubType = ABrowser.SubType;
  FClientType = ClientTypeOfBrowser(FBrowser, C);
  const TKXBrowsers& Supported = C.SupportedBrowsers();
  // An unknown browser, or an HTML 4.0 browser missing from the supported set, is either rejected
  // (the exception carries whether it runs scripts) or mapped by the controller's unknown-browser
  // action.
  if (FBrowser == brUnknown || (FClientType == ctHTML40 && !Supported.Contains(FBrowser))) {
    if (C.UnknownBrowserAction() == ubReject)
      throw EUnknownBrowserException(kUnknownBrowser, BrowserSupportsJS(FBrowser));
    FClientType = ClientTypeOfUnknownAction(FClientType);
  }
  if (FClientType == ctHTML40) CheckBrowser(FBrowser, Supported, AUserAgent, true);

  MarkAccess();
  FAuthUser = AAuthUser;
  FAuthPassword = AAuthPassword;
  FIP = AIP;
  FReferringURL = AReferringURL;
  FRunParams = AParams;
  FAppURLBase = !C.URLBase().empty() ? C.URLBase() : AURLBase;
  FMasterTemplate = C.MasterTemplate();
  FMasterTemplate32 = C.MasterTemplate32();
  FSessionTimeOut = C.SessionTimeout();
  FSessionTimeStamp = NowLocal();
  std::string ID;
  // The controller's handler may supply an id; an empty result means a random one is generated.
  C.DoGetSessionID(this, ID);
  FAppID = ID.empty() ? NewSessionID(C.NodeTag()) : ID;
  FTaggedSessionName = FAppID;
  // Only the path is fixed here; UserCacheDir creates the folder on first use.
  FUserCacheDir = C.Environment().Folders().Cache + "user/" + FAppID + "/";
}

// Rebuilds a session from its id alone. Browser, client type, address and parameters keep their
// defaults, and FRestored marks the session as rebuilt.
TKXApplication::TKXApplication(IKXServerController& AController, const std::string& AAppID)
    : TKXComponent(nullptr), FController(AController), FRestored(true), FAppID(AAppID), FTaggedSessionName(AAppID) {
  MarkAccess();
  FMasterTemplate = AController.MasterTemplate();
  FMasterTemplate32 = AController.MasterTemplate32();
  FSessionTimeOut = AController.SessionTimeout();
  FSessionTimeStamp = NowLocal();
  FUserCacheDir = AController.Environment().Folders().Cache + "user/" + FAppID + "/";
}

void TKXApplication::Close() {
  // Runs at most once, whether through a direct call or the destructor. A session without an id
  // raises no close event.
  if (FClosed) return;
  FClosed = true;
  if (FAppID.empty()) return;
  try {
    FController.DoCloseSession(this);
  } catch (...) {
    // The application's handler failing must not keep the session alive.
  }
}

TKXApplication::~TKXApplication() {
  // Closing first lets the close handler see the session with its forms and data still in place.
  Close();
  try {
    FData.reset();
  } catch (...) {
  }
  // The form lists are emptied before DestroyComponents, so components being destroyed find no
  // stale entries in them.
  FActiveForms.clear();
  FReleasedForms.clear();
  // Forms and data modules reach back into the session while they go, so they go first.
  try {
    DestroyComponents();
  } catch (...) {
  }
  FForms.clear();
  FWAPClient.reset();
  std::error_code Ec;
  if (!FUserCacheDir.empty() && fs::is_directory(FUserCacheDir, Ec)) {
    for (fs::directory_iterator It(FUserCacheDir, Ec), End; !Ec && It != End; It.increment(Ec)) {
      const std::string Name = It->path().filename().string();
      // Removes only entries with a dot after the first character, such as cache files named
      // PREFIXxxxxxx.ext. The final remove of the folder succeeds only if it is then empty, and
      // every error is ignored through Ec.
      if (Name.find('.', 1) != std::string::npos) fs::remove(It->path(), Ec);
    }
    fs::remove(FUserCacheDir, Ec);
  }
}

void TKXApplication::Notification(TKXComponent* AComponent, TKXOperation AOperation) {
  TKXComponent::Notification(AComponent, AOperation);
  // Owned components joining the session are tracked as forms. A component being removed leaves
  // both the form list and any callback that targets it, so neither list keeps a dangling pointer.
  if (AOperation == opInsert && AComponent->Owner() == this) {
    AddForm(AComponent);
  } else if (AOperation == opRemove) {
    RemoveFromForms(AComponent);
    FCallbacks.RemoveTarget(AComponent);
  }
}

void TKXApplication::SetData(void* AData, void (*ADeleter)(void*)) {
  // Null data gets a do-nothing deleter, so ADeleter is never called with a null pointer.
  FData = std::unique_ptr<void, void (*)(void*)>(AData, AData ? ADeleter : [](void*) {});
}

const std::string& TKXApplication::UserCacheDir() const {
  // FUserCacheDirMade is set even when creation fails, so creation is attempted only once per
  // session.
  if (!FUserCacheDirMade && !FUserCacheDir.empty()) {
    // the parent folder is there after the first session: one mkdir then, not a walk up the path
    if (::mkdir(FUserCacheDir.c_str(), 0777) != 0 && errno != EEXIST) {
      std::error_code Ec;
      fs::create_directories(FUserCacheDir, Ec);   // a failure shows when the first file is written
    }
    FUserCacheDirMade = true;
  }
  return FUserCacheDir;
}

TKXWAPClient& TKXApplication::WAPClient() {
  if (!FWAPClient) FWAPClient = std::make_unique<TKXWAPClient>();
  return *FWAPClient;
}

// ---------------------------------------------------------------------------------------------
// Locking and binding

void TKXApplication::MarkAccess() { FLastAccess = NowLocal(); }

// FSessionTimeOut is in minutes and TDateTime differences are in days, hence the division by 1440.
// For example, a 20-minute timeout is about 0.0139 days. The negated comparison also counts
// exactly reaching the limit as expired.
bool TKXApplication::Expired(TDateTime ANow) const { return !(FSessionTimeOut / 1440.0 > ANow - FLastAccess); }

void TKXApplication::Initialize(TWebRequest* ARequest, TWebResponse* AResponse) {
  FRequest = ARequest;
  FResponse = AResponse;
  switch (FBrowser) {
    case brWMLTest:
      WAPClient().SetOutputTagType(wotWML);
      break;
    case brXHTMLMPTest:
      WAPClient().SetOutputTagType(wotXHTMLMP);
      break;
    case brWAP: {
      // Without a request the user agent is empty, and the WAP output type is determined from the
      // empty string.
      const std::string Agent = ARequest ? ARequest->UserAgent() : std::string();
      TKXWAPClient& WAP = WAPClient();
      WAP.SetOutputTagType(DetermineWAPClient(Agent));
      WAP.SetUserAgent(Agent);
      FController.DoWAPClientDetect(WAP);
      break;
    }
    case brUnknown:
      // A session that began with an unknown browser re-reads the controller's current
      // unknown-browser action on every request.
      FClientType = ClientTypeOfUnknownAction(FClientType);
      break;
    default:
      break;
  }
}

void TKXApplication::UnInitialize() {
  FRequest = nullptr;
  FResponse = nullptr;
  // Clearing the remembered fault lets LogFault write the same kind of fault again on the next
  // request.
  FLoggedFault = nullptr;
  // A form that ran a post and then handed over to another keeps nothing of it to the next.
  if (FActiveForms.size() > 1)
    for (IKXSessionForm* Form : FActiveForms)
      if (Form != FActiveForms.back()) Form->NotShown();
}

// ---------------------------------------------------------------------------------------------
// Address binding

bool TKXApplication::SameSubnetAsStartupIP(const std::string& AAddr) const {
  // ParseIPv4 may throw for a first octet above 255, before any comparison takes place.
  uint32_t Mine, Theirs;
  const bool MineIs4 = ParseIPv4(FIP, Mine);
  const bool TheirsIs4 = ParseIPv4(AAddr, Theirs);
  // Addresses that are not dotted IPv4 (IPv6) have no classful subnet: only the same address passes.
  if (!MineIs4 || !TheirsIs4) {
    if (SameText(Trim(FIP), Trim(AAddr)) && !Trim(AAddr).empty()) return true;
    throw EKXWrongSubnet(kWrongSubnet);
  }
  if (Mine == Theirs) return true;
  return (Mine & ClassfulMask(Mine)) == (Theirs & ClassfulMask(Theirs));
}

void TKXApplication::CheckAddressAndBrowser(const std::string& AClientIP, TKXBrowser ARequestBrowser) {
  // The exact-address check compares the text case-insensitively.
  if (FController.RestrictIPs() && !SameText(AClientIP, FIP)) throw EKXException(kWrongIP);
  if (FController.RestrictSubnet()) {
    bool Same = false;
    try {
      Same = SameSubnetAsStartupIP(AClientIP);
    } catch (const EKXException&) {
      // Only the message of the failed check travels on.
    }
    if (!Same) throw EKXException(kWrongSubnet);
  }
  IKXSessionForm* Form = ActiveSessionForm();
  // The browser check is on unless the active form turns it off. Sessions begun with the HTML 3.2,
  // WML or XHTML-MP test browsers are never checked.
  const bool CheckOn = !Form || Form->BrowserSecurityCheck();
  if (CheckOn && ARequestBrowser != FBrowser && FBrowser != brHTML32Test && FBrowser != brWMLTest &&
      FBrowser != brXHTMLMPTest)
    throw EKXException(kWrongBrowser);
}

// ---------------------------------------------------------------------------------------------
// Forms

void TKXApplication::AddForm(TKXComponent* AFormOrDataModule) {
  // A null pointer or a component already in the list is ignored, so each form appears at most
  // once.
  if (AFormOrDataModule && std::find(FForms.begin(), FForms.end(), AFormOrDataModule) == FForms.end())
    FForms.push_back(AFormOrDataModule);
}

void TKXApplication::RemoveFromForms(TKXComponent* AFormOrDataModule) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), AFormOrDataModule), FForms.end());
}

// The typed pointer is kept beside the core's untyped slot so that handing back the previous
// session never casts it: it may have been destroyed meanwhile, and the sanitizers rightly
// refuse a downcast through a destroyed object.
namespace {
// Each thread has its own current session.
thread_local TKXApplication* GCurrentSession = nullptr;
}

// Returns the previous session, so a caller can restore it afterwards.
TKXApplication* SetCurrentSession(TKXApplication* ASession) {
  SetCurrentSessionScope(ASession);
  return std::exchange(GCurrentSession, ASession);
}

TKXApplication* CurrentSession() { return GCurrentSession; }

// The controller is never a session's data module, whichever thread makes it.
void TKXApplication::AdoptDataModule(TKXComponent* ADataModule) {
  // A non-null KXCast result means the component is a server controller, and that is never
  // adopted.
  if (ADataModule && !KXCast<IKXServerController>(ADataModule)) AddForm(ADataModule);
}

void TKXApplication::DropDataModule(TKXComponent* ADataModule) {
  if (ADataModule) RemoveFromForms(ADataModule);
}

// Returns the first form or data module whose name matches case-insensitively, or null.
TKXComponent* TKXApplication::FindSessionComponent(std::string_view AName) {
  for (TKXComponent* F : FForms)
    if (SameText(F->Name(), AName)) return F;
  return nullptr;
}

void TKXApplication::SetActiveForm(IKXSessionForm* AForm) {
  // The form is pushed only when it is not already on top, so repeated calls for the same form add
  // one entry. AForm must not be null.
  if (FActiveForms.empty() || FActiveForms.back() != AForm) FActiveForms.push_back(AForm);
  if (FFormWidth * FFormHeight != 1 && AForm->IsHTML40Form()) AForm->ResizeTo(FFormWidth, FFormHeight);
}

void TKXApplication::RemoveForm(IKXSessionForm* AForm) {
  FActiveForms.erase(std::remove(FActiveForms.begin(), FActiveForms.end(), AForm), FActiveForms.end());
}

void TKXApplication::ReleaseForm(IKXSessionForm* AForm) {
  if (std::find(FReleasedForms.begin(), FReleasedForms.end(), AForm) == FReleasedForms.end())
    FReleasedForms.push_back(AForm);
}

void TKXApplication::FormDestroyed(IKXSessionForm* AForm) {
  RemoveForm(AForm);
  // Dropping the form from the released list as well means FreeReleasedForms never frees it a
  // second time.
  FReleasedForms.erase(std::remove(FReleasedForms.begin(), FReleasedForms.end(), AForm), FReleasedForms.end());
}

// Frees released forms in reverse order of release, until the list stays empty.
void TKXApplication::FreeReleasedForms() {
  while (!FReleasedForms.empty()) {
    IKXSessionForm* Form = FReleasedForms.back();
    FReleasedForms.pop_back();   // taken out first: freeing it may release others
    RemoveForm(Form);
    Form->Free();
  }
}

std::string TKXApplication::GetActiveMasterTemplate() const {
  IKXSessionForm* Form = ActiveSessionForm();
  if (!Form) return {};
  // HTML 3.2 is tested first; a form that is neither kind has no master template.
  if (Form->IsHTML32Form()) return FMasterTemplate32;
  if (Form->IsHTML40Form()) return FMasterTemplate;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Messages and windows

void TKXApplication::ShowMessage(const std::string& AMsg, TKXShowMessageType AType, const std::string& ATemplate) {
  IKXSessionForm* Form = ActiveSessionForm();
  TKXShowMessageType Mode = AType;
  // Alert and new-window modes need an HTML 4.0 form on an HTML 4.0 client; otherwise the message
  // falls back to a same-window page, so Form is non-null in the first two cases.
  if (!Form || FClientType == ctHTML32 || FClientType == ctWAP || !Form->IsHTML40Form()) Mode = smSameWindow;
  switch (Mode) {
    case smAlert:
      Form->AddToInitProc("window.alert(\"" + TextToJSStringLiteral(AMsg) + "\");\r\n");
      break;
    case smNewWindow: {
      const std::string Text = TextToScriptedHTML(AMsg);
      const std::string Script = kMessageWindowScript + Text + kMessageWindowScriptEnd;
      Form->AddNewWindowCode(Script, FIsPartialUpdate);
      break;
    }
    case smSameWindow:
    case smSameWindowFrame:
      // Without a form factory a same-window message is dropped.
      if (FFormFactory) FFormFactory->ShowMessageForm(*this, AMsg, ATemplate.empty() ? "KXShowMessage.html" : ATemplate, Mode);
      break;
  }
}

void TKXApplication::NewWindow(const std::string& AURL, const std::string& AName, int AWidth, int AHeight,
                               TKXWindowOptions AOptions, int ATop, int ALeft) {
  std::string Features;
  for (const auto& F : kWindowFeatures)
    if (AOptions.Contains(F.Option)) Features += F.Text;
  // Features are appended in table order, each with a leading comma, and the first comma is cut
  // here.
  if (!Features.empty()) Features.erase(0, 1);
  auto Item = [](const char* AName, int AValue) {
    return AValue == -1 ? std::string() : std::string(AName) + std::to_string(AValue);
  };
  const std::string Height = Item("height=", AHeight), Width = Item("width=", AWidth);
  const std::string Top = Item("top=", ATop), Left = Item("left=", ALeft);
  // An omitted (-1) item leaves an empty slot. For example, height 300, width 400, no position and
  // a status bar give "height=300,width=400,,,,status=yes"; without features the string is
  // "height=300,width=400,,,".
  const std::string W = Features.empty() ? Height + "," + Width + "," + Top + "," + Left + ","
                                         : Height + "," + Width + ",," + Top + "," + Left + "," + Features;
  const std::string Focus = FIsPartialUpdate ? "KXTop().xNewWindow.focus()};" : "xNewWindow.focus()};";
  const std::string Script =
      "xNewWindow = window.open(\"" + TextToJSStringLiteral(AURL) + "\",\"" + TextToJSStringLiteral(AName) + "\",\"" + W +
      "\");" + "if (window.focus) {" + Focus;
  // During a callback the script goes into the callback response instead of the form.
  if (FIsCallBack) return FCallBackResponse.AddJavaScriptToExecute(Script);
  IKXSessionForm* Form = ActiveSessionForm();
  if (!Form) return;
  // In partial-update mode the script runs against the top window.
  Form->AddNewWindowCode(FIsPartialUpdate ? "KXTop()." + Script : Script, FIsPartialUpdate);
}

// ---------------------------------------------------------------------------------------------
// Ending the session, files, secure mode

void TKXApplication::TerminateAndRedirect(const std::string& AURL, const std::string& AMsg) {
  FTerminated = true;
  // With a URL, the message is kept as given, even if empty. Without a URL, an empty message
  // becomes the default terminated text.
  if (!AURL.empty()) {
    FRedirectURL = AURL;
    FTerminateMessage = AMsg;
  } else {
    FTerminateMessage = AMsg.empty() ? std::string(kTerminated) : AMsg;
  }
}

void TKXApplication::SendStream(std::unique_ptr<TSkStream> AStream, bool AAttachment, const std::string& AContentType,
                                const std::string& AFilename) {
  if (!FResponse) throw EKXException("No response to send to.");
  FResponse->SetContentStream(std::move(AStream));
  const std::string Type = Trim(AContentType);
  FResponse->SetContentType(Type.empty() ? "application/unknown" : Type);
  // The filename is inserted between quotes exactly as given.
  FResponse->SetCustomHeader("Content-Disposition",
                             std::string(AAttachment ? "attachment" : "inline") + ";filename=\"" + AFilename + "\"");
  // Sending an Expires header of the current time makes the response stale at once.
  FResponse->SetCustomHeader("Expires", DateTimeToInternetStr(false, NowLocal()));
}

void TKXApplication::SendFile(const std::string& APathname, bool AAttachment, const std::string& AContentType,
                              const std::string& AFilename) {
  // The name defaults to the last part of the path, and the content type to the one matching that
  // name.
  const std::string Name = AFilename.empty() ? fs::path(APathname).filename().string() : AFilename;
  const std::string Type = AContentType.empty() ? ContentTypeOfFile(Name) : AContentType;
  SendStream(std::make_unique<TSkFileStream>(APathname, TSkFileMode::fmOpenRead), AAttachment, Type, Name);
}

TAbstractWebRequestFile* TKXApplication::FindFile(const std::string& AName) const {
  if (!FFileList) return nullptr;
  for (int I = 0; I < FFileList->Count(); ++I)
    if (SameText(FFileList->Item(I).FieldName(), AName)) return &FFileList->Item(I);
  return nullptr;
}

std::string TKXApplication::FullApplicationURL(TWebRequest* ARequest, int ASSLPort) {
  if (!ARequest) return {};
  const int Port = ARequest->ServerPort();
  const bool Secure = Port == ASSLPort;
  return std::string(Secure ? "https://" : "http://") + ARequest->Host() + ":" + std::to_string(Port);
}

std::string TKXApplication::ExecAction() const {
  const std::string& Exec = FController.ExecCmd();
  if (FController.SessionTrackingMethod() == tmURL)
    return FAppURLBase + "/" + Exec + "/" + std::to_string(FTrackID) + "/" + FAppID;
  return FAppURLBase + "/" + Exec;
}

std::string TKXApplication::ApplicationURL() const {
  // Behind a proxy the browser's own Host and scheme are the address it can reach.
  if (FRequest)
    if (const std::optional<bool> HTTPS = FController.Proxies().ForwardedHTTPS(*FRequest))
      return std::string(*HTTPS ? "https://" : "http://") + FRequest->GetFieldByName("Host");
  return FullApplicationURL(FRequest, FController.SSLPort());
}

// An empty base gives "/Cache/".
std::string TKXApplication::CacheURL() const { return WithTrailingSlash(FAppURLBase) + "Cache/"; }

std::string TKXApplication::FilesURL() const { return WithTrailingSlash(FAppURLBase) + "Files/"; }

std::string TKXApplication::UserCacheURL() const {
  return ReplaceAll(CacheURL() + "user" + "/" + FAppID + "/", "\\", "/");
}

std::string TKXApplication::NewCacheFile(const std::string& APrefix, std::string_view AContent,
                                        std::string_view AExtension) const {
  static const std::string kMessage =
      "An error occurred while writing to the Cache Directory, please make sure the permissions are set correctly.";
  std::string Template = UserCacheDir() + UpperCase(APrefix.substr(0, 3)) + "XXXXXX." + std::string(AExtension);
  const int Fd = mkstemps(Template.data(), static_cast<int>(AExtension.size()) + 1);
  if (Fd < 0) throw EKXException(kMessage);
  // written through the descriptor that made the name: no second open of the path
  try {
    TSkFileStream Content(Template, Fd);
    Content.Write(AContent.data(), AContent.size());
    Content.Close();
  } catch (const ESkException&) {
    ::unlink(Template.c_str());
    throw EKXException(kMessage);
  }
  return Template;
}

void TKXApplication::AddOwnDocument(const std::string& AFileName) {
  // Keeps only the 64 most recent names; the oldest is dropped first.
  constexpr size_t kKept = 64;
  FOwnDocuments.push_back(AFileName);
  if (FOwnDocuments.size() > kKept) FOwnDocuments.pop_front();
}

bool TKXApplication::IsOwnDocument(std::string_view AFileName) const {
  // A linear search with an exact, case-sensitive match.
  return std::find(FOwnDocuments.begin(), FOwnDocuments.end(), AFileName) != FOwnDocuments.end();
}

TKXEnvironment& TKXApplication::Environment() const { return FController.Environment(); }

std::string TKXApplication::ApplicationPath() {
  // Filled on first call and reused afterwards.
  if (FApplicationPath.empty()) FApplicationPath = Environment().Folders().Application;
  return FApplicationPath;
}

bool TKXApplication::SecureMode() {
  const int SSLPort = FController.SSLPort();
  // Recomputed on every call from the current request, and false when there is none.
  FSecureMode = FRequest && FController.Proxies().IsSecure(*FRequest, SSLPort);
  return FSecureMode;
}

void TKXApplication::SwitchTo(bool ASecure) {
  if (!FRequest) return;
  // Behind a proxy the browser reaches the proxy on its scheme's standard port, never ours.
  const bool Forwarded = FController.Proxies().ForwardedHTTPS(*FRequest).has_value();
  const int Port = ASecure ? FController.SSLPort() : FController.Port();
  // Nothing happens when the session is already in the requested mode, or when no port is
  // configured for it and no proxy forwards the scheme.
  if (SecureMode() == ASecure || (Port <= 0 && !Forwarded)) return;
  IKXSessionForm* Form = ActiveSessionForm();
  // The exec action is used when there is no form or the form is an HTML 4.0 partial-update form;
  // otherwise the form's own action.
  const bool UseExec = !Form || (Form->IsHTML40Form() && Form->PartialUpdateMode());
  std::string Target = UseExec ? ExecAction() : FFormAction;
  const std::string PortText =
      Forwarded || Port == (ASecure ? 443 : 80) ? std::string() : ":" + std::to_string(Port);
  const std::string Scheme = ASecure ? "https://" : "http://";
  if (FController.SessionTrackingMethod() == tmURL) {
    GoToURL(Scheme + FRequest->Host() + PortText + Target);
  } else {
    if (Target.empty() || Target.back() != '/') Target += '/';
    // Without URL tracking, the track id and session id ride in the query. For example, target
    // "/app" becomes "/app/call?KXAPP/3/abc".
    GoToURL(Scheme + FRequest->Host() + PortText + Target + "call?" + "KXAPP" + "/" + std::to_string(FTrackID) + "/" +
            FAppID);
  }
}

void TKXApplication::SwitchToSecure() { SwitchTo(true); }
void TKXApplication::SwitchToNonSecure() { SwitchTo(false); }

// ---------------------------------------------------------------------------------------------
// Faults

void TKXApplication::LogFault(const std::string& AWhere, const std::exception& AException) {
  std::exception_ptr Current = std::current_exception();
  // The same exception object is logged once until UnInitialize clears it. Outside a handler
  // Current is null, so such a call always logs.
  if (Current && Current == FLoggedFault) return;
  FLoggedFault = std::move(Current);
  Environment().Log().LogError(AWhere + ": " + AException.what());
}

// ---------------------------------------------------------------------------------------------
// Asynchronous callbacks

void TKXApplication::RegisterCallBack(const std::string& AName, TKXCallBackHandler AHandler, TKXComponent* ATarget) {
  // FreeNotification makes the target's removal reach Notification, which then drops its
  // callbacks.
  if (ATarget) FreeNotification(ATarget);
  FCallbacks.Register(AName, std::move(AHandler), ATarget);
}

bool TKXApplication::PerformCallBack(const std::string& AName, const TSkStringList& AParams) {
  struct TProcessing {
    bool& Flag;
    ~TProcessing() { Flag = false; }
  } Processing{FCallBackProcessing};
  FCallBackProcessing = true;
  // The response is reset before the lookup, so even an unknown name leaves an empty response, and
  // the call returns false.
  FCallBackResponse.Initialize();
  const TKXCallback* Entry = FCallbacks.Find(AName);
  if (!Entry) return false;
  Entry->PerformCallBack(AParams);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Live updates

TKXSessionPoster TKXApplication::Poster() {
  // Live updates are enabled before the poster is built from the hub and this session's id.
  FLive.Enable();
  return TKXSessionPoster(FLiveHub, FAppID);
}

void TKXApplication::Subscribe(const std::string& ATopic) {
  FLive.Enable();
  // The subscription is made only when a hub exists; enabling live updates happens either way.
  if (FLiveHub) FLiveHub->Subscribe(ATopic, FAppID);
}

void TKXApplication::Unsubscribe(const std::string& ATopic) {
  // Unsubscribing never enables live updates.
  if (FLiveHub) FLiveHub->Unsubscribe(ATopic, FAppID);
}
