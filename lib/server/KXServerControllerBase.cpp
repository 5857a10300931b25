/*
 * Builds and configures the server controller. It publishes its properties and those of its option
 * objects to the class registry. It is made through a stored factory, a class, or Start, which
 * attaches an environment and runs the construction chain in a fixed order: stored description,
 * DoCreate, port.ini, fix-ups, then the cache folder. Setters that touch folders, the char set or
 * rendering republish them into the environment, which is either given by Start or made on first
 * use. A background thread removes old files from the per-run cache folder. The destructor stops
 * that thread, then deletes the folder and unhooks it from uploads.
 */
#include "server/KXServerControllerBase.h"

#include <dirent.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>

#include "core/KXException.h"
#include "core/KXEnvironment.h"
#include "session/KXApplication.h"
#include "core/KXDescriptionReader.h"
#include "content/KXCompress.h"
#include "core/KXFileReference.h"
#include "content/KXHTTPFile.h"
#include "content/KXInternalFiles.h"
#include "server/KXServerEnvironment.h"
#include "SkStrUtils.h"

namespace fs = std::filesystem;

namespace {

// Holds the factory that SetServerControllerClass stores; as a function-local static it is built
// on first use, whatever order other files' statics start in.
TKXServerControllerBase::TFactory& ControllerFactory() {
  static TKXServerControllerBase::TFactory Factory;
  return Factory;
}

constexpr int kPurgeSlices = 150;        // 15 s between cache purges
constexpr const char* kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";

// Appends '/' unless it is already last; an empty string becomes "/".
std::string WithTrailingSeparator(std::string S) {
  if (S.empty() || S.back() != '/') S += '/';
  return S;
}

// Milliseconds since 1899-12-30 local time, in base 36, at least 10 digits.
std::string MakeProcessID(uint64_t MSecs) {
  std::string R;
  do {
    // Digits are pushed at the front, least significant first: 37 gives "1", then "11", padded
    // below to "0000000011". The do-while makes 0 give "0" rather than an empty string.
    R.insert(R.begin(), kBase36[MSecs % 36]);
    MSecs /= 36;
  } while (MSecs);
  while (R.size() < 10) R.insert(R.begin(), '0');
  return R;
}

// Rejects folders whose purge would reach too far: empty, a root separator, "." or "..", anything
// holding a double backslash, and a bare drive such as "C:" or "C:\". A path such as "/tmp/x/"
// passes.
bool IsUnsafePurgeTarget(const std::string& F) {
  if (F.empty() || F == "\\" || F == "/" || F == "." || F == "..") return true;
  if (F.find("\\\\") != std::string::npos) return true;
  const char D = UpCaseChar(F[0]);
  if (D >= 'A' && D <= 'Z' && F.size() >= 2 && F[1] == ':' && (F.size() == 2 || (F.size() == 3 && F[2] == '\\')))
    return true;
  return false;
}

// Returns the modification time as local TDateTime; a failed stat yields 0, which PurgeDirectory
// reads as a file over a century old, so it counts as expired.
TDateTime FileTime(const fs::path& P) {
  struct stat St;
  if (stat(P.c_str(), &St) != 0) return 0;
  return UTCToLocal(UnixToDateTime(St.st_mtime));
}

// "port.ini": the ports, and what an operator switches without rebuilding. A key that is absent
// keeps the stored value, except the two ports, which read as 0.
struct TPortIni {
  int Port = 0;
  int SSLPort = 0;
  std::vector<std::pair<std::string, std::string>> Settings;   // "SECTION.Key", value
};

// ini_parse calls this for each name/value pair. [PORTS] Port and SSLPort are parsed at once, with
// a non-number giving 0. Every other pair is stored uppercased as "SECTION.KEY" with its trimmed
// value, for ReadPortIni to check. Returning 1 lets parsing go on.
int PortIniHandler(void* AUser, const char* ASection, const char* AName, const char* AValue) {
  auto* Ini = static_cast<TPortIni*>(AUser);
  if (SameText(ASection, "PORTS")) {
    if (SameText(AName, "Port")) Ini->Port = StrToIntDef(Trim(AValue), 0);
    if (SameText(AName, "SSLPort")) Ini->SSLPort = StrToIntDef(Trim(AValue), 0);
  } else {
    Ini->Settings.emplace_back(UpperCase(ASection) + "." + UpperCase(AName), Trim(AValue));
  }
  return 1;
}

// Always throws; the key text is passed in the form shown to the operator, such as "[HTTP]
// KeepAlive".
[[noreturn]] void RaiseBadIniValue(const std::string& AKey, const std::string& AValue) {
  throw EKXException("Invalid value for " + AKey + " in port.ini: \"" + AValue + "\"");
}

// Case-insensitive: "1", "true", "yes" and "on" read as true, "0", "false", "no" and "off" as
// false. Anything else, an empty value included, throws.
bool IniBoolean(const std::string& AKey, const std::string& AValue) {
  for (const char* T : {"1", "true", "yes", "on"})
    if (SameText(AValue, T)) return true;
  for (const char* F : {"0", "false", "no", "off"})
    if (SameText(AValue, F)) return false;
  RaiseBadIniValue(AKey, AValue);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Background threads

TCachePurgeThread::TCachePurgeThread(std::string ACacheDir, int AExpiryMinutes)
    : TKXSleepingThread("Cache Purge"), FCacheDir(std::move(ACacheDir)), FExpiryMinutes(AExpiryMinutes) {}

void TCachePurgeThread::SetCacheDir(const std::string& ADir) {
  // Takes the same lock a purge pass holds, so a new folder only takes effect between passes.
  std::lock_guard<std::mutex> Guard(FLock);
  FCacheDir = ADir;
}

void TCachePurgeThread::Execute() {
  // Each turn sleeps kPurgeSlices slices and then runs one pass with FLock held throughout. A
  // missing folder skips the pass. FPurging stays raised while the pass runs.
  while (SleepSlices(kPurgeSlices)) {
    std::lock_guard<std::mutex> Guard(FLock);
    std::error_code Ec;
    if (!fs::is_directory(FCacheDir, Ec)) continue;
    FPurging = true;
    try {
      // Files older than FExpiryMinutes go; subfolders are emptied of old files but kept (false).
      TKXServerControllerBase::PurgeDirectory(FCacheDir, FExpiryMinutes, false);
    } catch (...) {
      // A failed pass is retried on the next one.
    }
    FPurging = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Option objects

namespace {

// Each table lists names by position, and that position is the enumerator value; for example
// "nsBlock" stands for 1 in NonSSLRequestInfo.
const TKXEnumInfo& ComInitializationInfo() {
  static const TKXEnumInfo I{"TComInitialization", {"ciNone", "ciNormal", "ciMultiThreaded"}};
  return I;
}
const TKXEnumInfo& ShowMessageTypeInfo() {
  static const TKXEnumInfo I{"TKXShowMessageType", {"smAlert", "smNewWindow", "smSameWindow", "smSameWindowFrame"}};
  return I;
}
const TKXEnumInfo& LogOptionsInfo() {
  static const TKXEnumInfo I{"TLogOptions", {"loNone", "loFile"}};
  return I;
}
const TKXEnumInfo& TrackingMethodInfo() {
  static const TKXEnumInfo I{"TKXSessionTrackingMethod", {"tmURL", "tmCookie", "tmHidden"}};
  return I;
}
const TKXEnumInfo& UnknownBrowserActionInfo() {
  static const TKXEnumInfo I{"TKXUnknownBrowserAction", {"ub32", "ubWAP", "ub40", "ubReject"}};
  return I;
}
const TKXEnumInfo& NonSSLRequestInfo() {
  static const TKXEnumInfo I{"TKXNonSSLRequest", {"nsAccept", "nsBlock", "nsRedirect"}};
  return I;
}
const TKXEnumInfo& SSLVersionInfo() {
  static const TKXEnumInfo I{"TKXSSLVersion", {"sslv2", "sslv23", "sslv3"}};
  return I;
}
// Builds a position-indexed table from value/name pairs that may be unordered or sparse. The
// vector grows to the largest value seen: values 0 and 3 give four slots with 1 and 2 left empty.
// A repeated value keeps the last name.
TKXEnumInfo EnumInfoFrom(const char* ATypeName, std::span<const TKXEnumName> ANames) {
  TKXEnumInfo I{ATypeName, {}};
  for (const TKXEnumName& N : ANames) {
    if (I.Names.size() <= static_cast<size_t>(N.Value)) I.Names.resize(static_cast<size_t>(N.Value) + 1);
    I.Names[static_cast<size_t>(N.Value)] = N.Name;
  }
  return I;
}
const TKXEnumInfo& BrowserInfo() {
  static const TKXEnumInfo I = EnumInfoFrom("TKXBrowser", KXBrowserNames());
  return I;
}
const TKXEnumInfo& BrowserSubtypeInfo() {
  static const TKXEnumInfo I = EnumInfoFrom("TKXBrowserSubtype", KXBrowserSubtypeNames());
  return I;
}

// Initialising this constant registers the controller class during static initialisation;
// AfterConstruction refers to it, so the registration is not left unreferenced.
const bool GRegistered = KXRegisterClass<TKXServerControllerBase>();

}  // namespace

const TKXClassInfo& TKXSSLOptions::StaticClassInfo() {
  using T = TKXSSLOptions;
  // Built once, on the first call; each property pairs a published name with its getter and setter
  // members, here the same field for both.
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXSSLOptions")
      .Props({KXStringProp("CertificatePassword", &T::CertificatePassword, &T::CertificatePassword),
              KXIntProp("Port", &T::Port, &T::Port),
              KXEnumProp("NonSSLRequest", &T::NonSSLRequest, &T::NonSSLRequest, NonSSLRequestInfo()),
              KXEnumProp("SSLVersion", &T::SSLVersion, &T::SSLVersion, SSLVersionInfo())});
  return Info;
}

const TKXClassInfo& TKXSecurityOptions::StaticClassInfo() {
  using T = TKXSecurityOptions;
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXSecurityOptions")
      .Props({KXIntProp("MaxFields", &T::MaxFields, &T::MaxFields),
              KXIntProp("MaxFieldSize", &T::MaxFieldSize, &T::MaxFieldSize),
              KXIntProp("MaxBodyWithoutUse", &T::MaxBodyWithoutUse, &T::MaxBodyWithoutUse),
              KXStringProp("ApplicationAddress", &T::ApplicationAddress, &T::ApplicationAddress),
              KXStringsProp("TrustedOrigins", &T::TrustedOrigins),
              KXIntProp("StrictTransportSecurity", &T::StrictTransportSecurity, &T::StrictTransportSecurity),
              KXIntProp("NewSessionsPerSecond", &T::NewSessionsPerSecond, &T::NewSessionsPerSecond),
              KXIntProp("NewSessionBurst", &T::NewSessionBurst, &T::NewSessionBurst),
              KXBoolProp("CompressSessionAnswers", &T::CompressSessionAnswers, &T::CompressSessionAnswers)});
  return Info;
}

const TKXClassInfo& TKXCompression::StaticClassInfo() {
  using T = TKXCompression;
  // Both properties go through setters here, so the live compressor follows changes to Enabled and
  // Level.
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXCompression")
      .Props({KXBoolProp("Enabled", &T::Enabled, &T::SetEnabled), KXIntProp("Level", &T::Level, &T::SetLevel)});
  return Info;
}

TKXCompression::TKXCompression() = default;
TKXCompression::~TKXCompression() = default;

void TKXCompression::SetEnabled(bool AValue) {
  // An unchanged value returns early, so a running compressor is not rebuilt. Enabling makes a
  // fresh compressor set to the current level; disabling leaves none.
  if (AValue == FEnabled) return;
  FEnabled = AValue;
  FCompressor.reset();
  if (!FEnabled) return;
  FCompressor = std::make_unique<TKXCompressor>();
  FCompressor->SetLevel(FLevel);
}

void TKXCompression::SetLevel(int AValue) {
  // Clamped to 1..9: 0 becomes 1 and 12 becomes 9; an existing compressor gets the clamped value.
  FLevel = AValue < 1 ? 1 : AValue > 9 ? 9 : AValue;
  if (FCompressor) FCompressor->SetLevel(FLevel);
}

const TKXClassInfo& TKXBrowser32Behaviour::StaticClassInfo() {
  using T = TKXBrowser32Behaviour;
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXBrowser32Behaviour")
      .Props({KXBoolProp("Netscape4As32", &T::Netscape4As32, &T::Netscape4As32),
              KXBoolProp("Netscape6As32", &T::Netscape6As32, &T::Netscape6As32),
              KXBoolProp("IExplorer4As32", &T::IExplorer4As32, &T::IExplorer4As32)});
  return Info;
}

const TKXClassInfo& TKXReEntryOptions::StaticClassInfo() {
  using T = TKXReEntryOptions;
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXReEntryOptions")
      .Props({KXBoolProp("AutoCreateSession", &T::AutoCreateSession, &T::AutoCreateSession),
              KXStringProp("Cmd", &T::Cmd, &T::Cmd),
              KXObjectProp("InvalidSession", static_cast<TKXFileReference& (T::*)()>(&T::InvalidSession))});
  return Info;
}

const TKXClassInfo& TKXServerControllerBase::StaticClassInfo() {
  using T = TKXServerControllerBase;
  // String lists and sets are bound straight to their fields, so loading them bypasses any setter;
  // scalar properties go through their Set methods and their rules.
  static const TKXClassInfo Info =
      KXClass<T, TKXVCLDataModule>("TKXServerControllerBase")
          .Props({
              KXStringsProp("AllowedRedirectHosts", &T::FAllowedRedirectHosts),
              KXBoolProp("AllowSubFolders", &T::AllowSubFolders, &T::SetAllowSubFolders),
              KXStringProp("AppName", &T::AppName, &T::SetAppName),
              KXBoolProp("AuthBeforeNewSession", &T::AuthBeforeNewSession, &T::SetAuthBeforeNewSession),
              KXStringsProp("AuthList", &T::FAuthList),
              KXStringProp("BoundIP", &T::BoundIP, &T::SetBoundIP),
              KXObjectProp("Browser32Behaviour", &T::Browser32BehaviourObject),
              KXStringProp("CacheDir", &T::CacheDir, &T::SetCacheDir),
              KXIntProp("CacheExpiry", &T::CacheExpiry, &T::SetCacheExpiry),
              KXStringProp("CharSet", &T::CharSet, &T::SetCharSet),
              KXEnumProp("ComInitialization", &T::ComInitialization, &T::SetComInitialization, ComInitializationInfo()),
              KXObjectProp("Compression", &T::CompressionObject),
              KXStringsProp("ContentFiles", &T::FContentFiles),
              KXBoolProp("DebugHTML", &T::DebugHTML, &T::SetDebugHTML),
              KXStringProp("Description", &T::Description, &T::SetDescription),
              KXObjectProp("DeviceNotSupported", &T::DeviceNotSupportedObject),
              KXBoolProp("EnableImageToolbar", &T::EnableImageToolbar, &T::SetEnableImageToolbar),
              KXEnumProp("ExceptionDisplayMode", &T::ExceptionDisplayMode, &T::SetExceptionDisplayMode,
                         ShowMessageTypeInfo()),
              KXStringProp("ExecCmd", &T::ExecCmd, &T::SetExecCmd),
              KXStringProp("FilesDir", &T::FilesDir, &T::SetFilesDir),
              KXBoolProp("HistoryEnabled", &T::HistoryEnabled, &T::SetHistoryEnabled),
              KXStringsProp("HTMLHeaders", &T::FHTMLHeaders),
              KXStringProp("Language", &T::Language, &T::SetLanguage),
              KXStringProp("InternalFilesDir", &T::InternalFilesDir, &T::SetInternalFilesDir),
              KXStringProp("InternalFilesURL", &T::InternalFilesURL, &T::SetInternalFilesURL),
              KXStringProp("InvalidCommandURL", &T::InvalidCommandURL, &T::SetInvalidCommandURL),
              KXEnumProp("Log", &T::Log, &T::SetLog, LogOptionsInfo()),
              KXStringProp("MasterTemplate", &T::MasterTemplate, &T::SetMasterTemplate),
              KXStringProp("MasterTemplate32", &T::MasterTemplate32, &T::SetMasterTemplate32),
              KXObjectProp("NoCookieSupport", &T::NoCookieSupportObject),
              KXObjectProp("NoJavaScriptSupport", &T::NoJavaScriptSupportObject),
              KXBoolProp("PageTransitions", &T::PageTransitions, &T::SetPageTransitions),
              KXStringProp("NodeTag", &T::NodeTag, &T::SetNodeTag),
              KXStringProp("SessionStore", &T::SessionStore, &T::SetSessionStore),
              KXIntProp("Port", &T::Port, &T::SetPort),
              KXObjectProp("ReEntryOptions", &T::ReEntryOptionsObject),
              KXIntProp("RedirectMsgDelay", &T::RedirectMsgDelay, &T::SetRedirectMsgDelay),
              KXBoolProp("RestrictIPs", &T::RestrictIPs, &T::SetRestrictIPs),
              KXBoolProp("RestrictSubnet", &T::RestrictSubnet, &T::SetRestrictSubnet),
              KXIntProp("ServerResizeTimeout", &T::ServerResizeTimeout, &T::SetServerResizeTimeout),
              KXObjectProp("Security", &T::SecurityObject),
              KXIntProp("SessionTimeout", &T::SessionTimeout, &T::SetSessionTimeout),
              KXObjectProp("SessionTimeoutURL", &T::SessionTimeoutURLObject),
              KXEnumProp("SessionTrackingMethod", &T::SessionTrackingMethod, &T::SetSessionTrackingMethod,
                         TrackingMethodInfo()),
              KXBoolProp("ShowLoadingAnimation", &T::ShowLoadingAnimation, &T::SetShowLoadingAnimation),
              KXBoolProp("ShowResyncWarning", &T::ShowResyncWarning, &T::SetShowResyncWarning),
              KXSetProp("SpecialDeviceSupport", &T::FSpecialDeviceSupport, &T::FSpecialDeviceSupport,
                        BrowserSubtypeInfo()),
              KXObjectProp("SSLOptions", &T::SSLOptionsObject),
              KXStringProp("StartCmd", &T::StartCmd, &T::SetStartCmd),
              KXObjectProp("StyleSheet", &T::StyleSheetObject),
              KXStringsProp("StyleSheets", &T::FStyleSheets),
              KXSetProp("SupportedBrowsers", &T::FSupportedBrowsers, &T::FSupportedBrowsers, BrowserInfo()),
              KXStringProp("TemplateDir", &T::TemplateDir, &T::SetTemplateDir),
              KXStringProp("Theme", &T::Theme, &T::SetTheme),
              KXIntProp("ThreadPoolSize", &T::ThreadPoolSize, &T::SetThreadPoolSize),
              KXObjectProp("UnknownBrowser", &T::UnknownBrowserObject),
              KXEnumProp("UnknownBrowserAction", &T::UnknownBrowserAction, &T::SetUnknownBrowserAction,
                         UnknownBrowserActionInfo()),
              KXStringProp("TrustedProxies", &T::TrustedProxies, &T::SetTrustedProxies),
              KXStringProp("URLBase", &T::URLBase, &T::SetURLBase),
              KXBoolProp("UseInternalFiles", &T::UseInternalFiles, &T::SetUseInternalFiles),
              KXStringProp("Version", &T::Version, &T::SetVersion),
              KXEventProp("OnNewSession", &T::OnNewSession),
              KXEventProp("OnCloseSession", &T::OnCloseSession),
              KXEventProp("OnException", &T::OnException),
              KXEventProp("OnGetSessionID", &T::OnGetSessionID),
              KXEventProp("OnReEntry", &T::OnReEntry),
              KXEventProp("OnBackButton", &T::OnBackButton),
              KXEventProp("OnAuthRequest", &T::OnAuthRequest),
              KXEventProp("OnFileAccess", &T::OnFileAccess),
              KXEventProp("OnInvalidCommand", &T::OnInvalidCommand),
              KXEventProp("OnBeforeDispatch", &T::OnBeforeDispatch),
              KXEventProp("OnAfterDispatch", &T::OnAfterDispatch),
              KXEventProp("OnBeforeRender", &T::OnBeforeRender),
              KXEventProp("OnAfterRender", &T::OnAfterRender),
          });
  return Info;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

void TKXServerControllerBase::SetServerControllerClass(TFactory AFactory) { ControllerFactory() = std::move(AFactory); }

const TKXServerControllerBase::TFactory& TKXServerControllerBase::ServerControllerClass() { return ControllerFactory(); }

TKXServerControllerBase* TKXServerControllerBase::Start(TKXServerControllerBase* AMade,
                                                        TKXServerEnvironment& AEnvironment) {
  // The environment is attached before AfterConstruction, so ServerEnvironment finds it and makes
  // none of its own.
  AMade->FEnvironment = &AEnvironment;
  try {
    AMade->AfterConstruction();
  } catch (...) {
    delete AMade;
    throw;
  }
  return AMade;
}

TKXServerControllerBase* TKXServerControllerBase::CreateOfClass(const TKXClassInfo& AClass,
                                                                TKXServerEnvironment& AEnvironment) {
  // Constructed without an owner. If the class is not a TKXServerControllerBase, the object is
  // deleted and null is returned instead of an exception.
  TKXComponent* Made = AClass.Construct(nullptr);
  auto* Controller = KXClassCast<TKXServerControllerBase>(Made);
  if (!Controller) {
    delete Made;
    return nullptr;
  }
  return Start(Controller, AEnvironment);
}

TKXServerControllerBase::TKXServerControllerBase(TKXComponent* AOwner)
    : TKXVCLDataModule(AOwner),
      FDeviceNotSupported(std::make_unique<TKXFileReference>()),
      FNoCookieSupport(std::make_unique<TKXFileReference>()),
      FNoJavaScriptSupport(std::make_unique<TKXFileReference>()),
      FSessionTimeoutURL(std::make_unique<TKXFileReference>()),
      FStyleSheet(std::make_unique<TKXFileReference>()),
      FUnknownBrowser(std::make_unique<TKXFileReference>()) {
  // The internal files (the executable's own bytes) are registered once, before any request.
  AddInternalFiles();
  AddControlInternalFiles();
  // Runs before AfterConstruction, so the stored description, port.ini and fix-ups read later
  // override these values.
  ApplyDefaults();
}

TKXEnvironment& TKXServerControllerBase::Environment() const { return ServerEnvironment(); }

TKXServerEnvironment& TKXServerControllerBase::ServerEnvironment() const {
  // A controller made without an environment (constructed on its own, or by KXCreate) gets one
  // of its own the first time it is asked, with its settings in it.
  std::call_once(FEnvironmentMade, [this] {
    // call_once runs this at most once even when request threads race. An environment attached by
    // Start is kept as is.
    if (FEnvironment) return;
    FOwnEnvironment = std::make_unique<TKXServerEnvironment>();
    FEnvironment = FOwnEnvironment.get();
    // FEnvironment is set by now, so the folders and rendering chosen earlier reach the new
    // environment.
    PublishSettings();
  });
  return *FEnvironment;
}

std::string TKXServerControllerBase::TempFolder() const {
  // Before an environment exists the system temporary folder is used; this is why ApplyFixUps
  // recomputes a default cache folder later.
  return FEnvironment ? FEnvironment->Folders().Temp : KXSystemTempFolder();
}

void TKXServerControllerBase::ApplyDefaults() {
  const TDateTime Now = NowLocal();
  // Now is in days; flooring Now*86400 cuts the fraction of a second, so 12:00:00.750 becomes
  // 12:00:00.
  FStartTime = std::floor(Now * 86400.0) / 86400.0;
  FProcessMSecs = static_cast<uint64_t>(Now * kMSecsPerDay);
  FProcessID = MakeProcessID(FProcessMSecs);   // milliseconds: two runs started in the same second differ
  // An empty value selects the per-run default folder, named by FProcessID, under TempFolder.
  SetCacheDir("");
  // ExecCmd keeps any value already set and otherwise becomes "EXEC"; StartCmd is always cleared.
  if (FExecCmd.empty()) FExecCmd = "EXEC";
  FStartCmd.clear();
}

void TKXServerControllerBase::ReadStoredDescription() {
  // Skipped when the object is exactly the base class, detected by its ClassInfo being the base
  // StaticClassInfo.
  if (&ClassInfo() != &StaticClassInfo()) KXReadComponentResource(*this);
}

void TKXServerControllerBase::AfterConstruction() {
  (void)GRegistered;
  // The order matters. The environment exists before anything publishes to it. The stored
  // description and DoCreate set values that port.ini then overrides. Fix-ups fill what is still
  // empty. The cache folder is made last, from the final CacheDir.
  ServerEnvironment();
  ReadStoredDescription();
  DoCreate();
  ReadPortIni();
  ApplyFixUps();
  CreateCacheFolder();
}

void TKXServerControllerBase::ReadPortIni() {
  const std::string Ini = GetAppPath() + "port.ini";
  // Without port.ini nothing changes. With it, both ports are always overwritten, and become 0
  // when the file has no [PORTS] entries for them.
  if (access(Ini.c_str(), F_OK) != 0) return;
  TPortIni Values;
  ini_parse(Ini.c_str(), PortIniHandler, &Values);
  FPort = Values.Port;
  FSSLOptions.Port = Values.SSLPort;
  // Applied in file order, so a repeated key takes its last value. Unknown keys are ignored. A bad
  // value throws with the keys before it already applied.
  for (const auto& [Key, Value] : Values.Settings) {
    if (Key == "SSL.CERTIFICATEPASSWORD") {
      FSSLOptions.CertificatePassword = Value;
    } else if (Key == "SSL.NONSSLREQUEST") {
      const int V = NonSSLRequestInfo().ValueOf(Value);
      // A negative result marks a name not in the NonSSLRequest table.
      if (V < 0) RaiseBadIniValue("[SSL] NonSSLRequest", Value);
      FSSLOptions.NonSSLRequest = static_cast<TKXNonSSLRequest>(V);
    } else if (Key == "COMPRESSION.LEVEL") {
      int Level = 0;
      // Unlike SetLevel, which would clamp, a level outside 1..9 or a non-number here is an error.
      if (!TryStrToInt(Value, Level) || Level < 1 || Level > 9) RaiseBadIniValue("[COMPRESSION] Level", Value);
      FCompression.SetLevel(Level);
    } else if (Key == "COMPRESSION.ENABLED") {
      FCompression.SetEnabled(IniBoolean("[COMPRESSION] Enabled", Value));
    } else if (Key == "HTTP.KEEPALIVE") {
      FKeepAlive = IniBoolean("[HTTP] KeepAlive", Value);
    } else if (Key == "PROXY.TRUSTEDPROXIES") {
      try {
        // The setter's own error is replaced by one naming the port.ini key.
        SetTrustedProxies(Value);
      } catch (const EKXException&) {
        RaiseBadIniValue("[PROXY] TrustedProxies", Value);
      }
    } else if (Key == "SESSION.STORE") {
      FSessionStore = Value;
    } else if (Key == "CLUSTER.NODETAG") {
      try {
        SetNodeTag(Value);
      } catch (const EKXException&) {
        RaiseBadIniValue("[CLUSTER] NodeTag", Value);
      }
    }
  }
}

void TKXServerControllerBase::SetNodeTag(const std::string& V) {
  // Trimmed and lowercased first, so " A7 " is stored as "a7". Empty clears the tag. Anything
  // other than exactly two ASCII letters or digits throws and keeps the old tag.
  const std::string Tag = LowerCase(Trim(V));
  const bool Valid = Tag.empty() || (Tag.size() == 2 && std::all_of(Tag.begin(), Tag.end(), [](char Ch) {
                                       return (Ch >= '0' && Ch <= '9') || (Ch >= 'a' && Ch <= 'z');
                                     }));
  if (!Valid) throw EKXException("A node tag is two letters or digits: \"" + V + "\"");
  FNodeTag = Tag;
}

void TKXServerControllerBase::SetTrustedProxies(const std::string& V) {
  FProxies = TKXTrustedProxies(V);   // parsed first: a bad list keeps the old one
  FTrustedProxiesText = V;
}

void TKXServerControllerBase::ApplyFixUps() {
  if (FAppName.empty()) FAppName = "MyApplication";
  // Always reset to the application folder, replacing any stored value.
  FInternalFilesDir = GetAppPath();
  // Running the setter again resolves a relative template folder against the application folder
  // now known from the environment.
  SetTemplateDir(FTemplateDir);
  if (FFilesDir.empty()) SetFilesDir("");
  if (FDefaultCacheDir) SetCacheDir("");   // under the environment's temporary folder
  // A back-button handler takes over history: the resync warning is turned off and history is
  // turned on.
  if (OnBackButton) {
    FShowResyncWarning = false;
    FHistoryEnabled = true;
  }
  // Supporting brNetscape7 also admits brGecko.
  if (FSupportedBrowsers.Contains(brNetscape7)) FSupportedBrowsers.Insert(brGecko);
}

void TKXServerControllerBase::CreateCacheFolder() {
  std::error_code Ec;
  // Two processes started in the same millisecond would share (and delete) one folder: the
  // per-run folder is claimed with an exclusive mkdir, moving on a millisecond when it is taken.
  const std::string Default = TempFolder() + FProcessID + "/";
  if (FCacheDir == Default) {
    fs::create_directories(TempFolder(), Ec);
    // mkdir with mode 0700 fails with EEXIST when another run already holds the name. Each retry
    // moves the ID one millisecond on, for up to 1000 attempts. Any other mkdir error ends the
    // loop and leaves the check below to decide.
    for (int Attempt = 0; Attempt < 1000 && ::mkdir(FCacheDir.c_str(), 0700) != 0 && errno == EEXIST; ++Attempt) {
      FProcessID = MakeProcessID(++FProcessMSecs);
      FCacheDir = TempFolder() + FProcessID + "/";
    }
  }
  // Creates a non-default folder, with any parents. If the result is still not a directory,
  // construction fails here.
  fs::create_directories(FCacheDir, Ec);
  if (!fs::is_directory(FCacheDir, Ec)) throw EKXException("Unable to create cache directory \"" + FCacheDir + "\".");
  // Uploaded files live in the cache folder, so they go with it at the latest.
  PublishSettings();
  FEnvironment->Folders().Uploads = FCacheDir;
  // A CacheExpiry of 0 or less starts no purge thread, so cache files stay until the folder is
  // deleted.
  if (FCacheExpiry > 0) {
    FCachePurgeThread = std::make_unique<TCachePurgeThread>(FCacheDir, FCacheExpiry);
    FCachePurgeThread->Start();
  }
  if (FLog == loFile) LogToFile("Cache directory created \"" + FCacheDir + "\"");
}

TKXServerControllerBase::~TKXServerControllerBase() {
  if (FCachePurgeThread) {
    while (FCachePurgeThread->Purging()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FCachePurgeThread->Terminate();
    FCachePurgeThread->WaitFor();   // stops within 100 ms; no fixed wait needed once joined
    // Deleted only after the thread is joined, so no pass runs on it. The call below also covers a
    // controller without a purge thread and returns at once when the folder is already gone.
    DeleteCacheFolder();
    FCachePurgeThread.reset();
  }
  DeleteCacheFolder();
  if (!FEnvironment) return;   // made only to read its defaults: it never served
  // Uploads is cleared only if it still points at this controller's folder.
  if (FEnvironment->Folders().Uploads == FCacheDir) FEnvironment->Folders().Uploads.clear();
  if (FGUIActive) FEnvironment->Log().SetActive(false);
}

void TKXServerControllerBase::PublishSettings() const {
  // Does nothing until an environment exists; ServerEnvironment and CreateCacheFolder publish
  // again later, so values set earlier still arrive.
  if (!FEnvironment) return;
  TKXFolders& F = FEnvironment->Folders();
  F.Files = FFilesDir;
  F.Templates = FTemplateDir;
  F.Cache = FCacheDir;
  FEnvironment->Render().CharSet = FCharSet;
  FEnvironment->Render().Storage = FRendering;
}

void TKXServerControllerBase::DeleteCacheFolder() {
  std::error_code Ec;
  // The purge removes files and subfolders while ignoring its errors; remove_all then takes
  // whatever is left, with errors held in Ec.
  if (FCacheDir.empty() || !fs::exists(FCacheDir, Ec)) return;
  try {
    PurgeDirectory(FCacheDir, kNoAgeLimit, true);
  } catch (...) {
  }
  fs::remove_all(FCacheDir, Ec);
}

// ---------------------------------------------------------------------------------------------
// Settings with rules

void TKXServerControllerBase::SetAppName(const std::string& V) {
  // Only an empty name is refused.
  if (V.empty()) throw EKXException("\"" + V + "\" is not a valid application name.");
  FAppName = V;
}

std::string TKXServerControllerBase::AppNameNoBlanks() const { return RemoveChars(FAppName, ' '); }

void TKXServerControllerBase::SetSessionTimeout(int V) {
  // Accepts 0 to 600 inclusive; any other value throws and keeps the old one.
  if (V < 0 || V > 600) throw EKXException("Invalid session timeout value.");
  FSessionTimeout = V;
}

void TKXServerControllerBase::SetCacheDir(const std::string& V) {
  const std::string T = Trim(V);
  // Empty selects the per-run default and sets FDefaultCacheDir. A value not starting with '/'
  // goes under TempFolder, so "cache" becomes TempFolder() + "cache/". An absolute path only gains
  // a trailing slash.
  FDefaultCacheDir = T.empty();
  if (T.empty())
    FCacheDir = TempFolder() + FProcessID + "/";
  else if (T[0] != '/')
    FCacheDir = TempFolder() + WithTrailingSeparator(T);
  else
    FCacheDir = WithTrailingSeparator(T);
  // A running purge thread switches to the new folder at its next pass.
  if (FCachePurgeThread) FCachePurgeThread->SetCacheDir(FCacheDir);
  PublishSettings();
}

void TKXServerControllerBase::SetCharSet(const std::string& V) {
  FCharSet = V;
  PublishSettings();
}

void TKXServerControllerBase::SetRendering(TKXRendering V) {
  FRendering = V;
  PublishSettings();
}

void TKXServerControllerBase::SetFilesDir(const std::string& V) {
  const std::string T = Trim(V);
  // Empty means the Files folder under the application path; otherwise the trimmed value gets a
  // trailing slash.
  FFilesDir = T.empty() ? GetAppPath() + "Files/" : WithTrailingSeparator(T);
  PublishSettings();
}

void TKXServerControllerBase::SetTemplateDir(const std::string& V) {
  if (V.empty()) {
    FTemplateDir = GetAppPath() + "Templates/";
  } else {
    std::error_code Ec;
    const std::string Relative = GetAppPath() + V;
    // A non-empty value is tried relative to the application folder first and used as given only
    // when that is not a directory; "Tpl" becomes "<app>Tpl/" if that folder exists. No trimming
    // is done here.
    FTemplateDir = WithTrailingSeparator(fs::is_directory(Relative, Ec) ? Relative : V);
  }
  PublishSettings();
}

void TKXServerControllerBase::SetInternalFilesDir(const std::string& V) { FInternalFilesDir = WithTrailingSeparator(V); }

// An empty URL becomes "/".
void TKXServerControllerBase::SetInternalFilesURL(const std::string& V) { FInternalFilesURL = V.empty() ? "/" : V; }

void TKXServerControllerBase::SetUseInternalFiles(bool V) { FUseInternalFiles = V; }

void TKXServerControllerBase::SetTheme(const std::string& V) {
  FTheme = V;
  // Choosing a theme clears the single style-sheet file and URL; an empty theme leaves them as
  // they were.
  if (!V.empty()) {
    FStyleSheet->SetFilename("");
    FStyleSheet->SetURL("");
  }
}

// ---------------------------------------------------------------------------------------------
// Events

void TKXServerControllerBase::DoNewSession(TKXApplication* ASession, TKXBaseForm*& VMainForm) {
  if (OnNewSession) OnNewSession(ASession, VMainForm);
}

void TKXServerControllerBase::DoCloseSession(TKXApplication* ASession) {
  if (OnCloseSession) OnCloseSession(ASession);
}

void TKXServerControllerBase::DoReEntry(TKXApplication* ASession) {
  if (OnReEntry) OnReEntry(ASession);
}

void TKXServerControllerBase::DoGetSessionID(TKXApplication* ASession, std::string& VNewSessionID) {
  if (OnGetSessionID) OnGetSessionID(ASession, VNewSessionID);
}

void TKXServerControllerBase::DoWAPClientDetect(TKXWAPClient& AWAPClient) {
  if (OnWAPClientDetect) OnWAPClientDetect(AWAPClient);
}

void TKXServerControllerBase::DoInvalidCommand(TWebRequest* ARequest, TWebResponse* AResponse, const std::string& AMsg) {
  if (OnInvalidCommand) OnInvalidCommand(ARequest, AResponse, AMsg);
}

bool TKXServerControllerBase::DoException(TKXApplication* ASession, const std::exception& AException, bool& Handled) {
  // The result tells whether a handler ran; Handled is set by that handler.
  if (!OnException) return false;
  OnException(ASession, AException, Handled);
  return true;
}

void TKXServerControllerBase::DoBeforeRender(TKXApplication* ASession, TKXBaseForm* AForm, TKXBaseForm*& VNewForm) {
  if (OnBeforeRender) OnBeforeRender(ASession, AForm, VNewForm);
}

void TKXServerControllerBase::DoAfterRender(TKXApplication* ASession, TKXBaseForm* AForm) {
  if (OnAfterRender) OnAfterRender(ASession, AForm);
}

void TKXServerControllerBase::DoBackButton(int ASubmittedSequence, int ACurrentSequence, bool& VExecute, bool& VHandled,
                                           const std::string& AFormName) {
  if (!OnBackButton) return;
  // Negative sequence numbers raise ERangeError, checked only when a handler exists. The handler
  // gets the form name before VHandled and VExecute.
  if (ASubmittedSequence < 0 || ACurrentSequence < 0) throw ERangeError();
  OnBackButton(ASubmittedSequence, ACurrentSequence, AFormName, VHandled, VExecute);
}

void TKXServerControllerBase::MakeGUIActive() {
  // FGUIActive makes the destructor switch the log off again.
  FGUIActive = true;
  ServerEnvironment().Log().SetActive(true);
}

// Authentication counts as active when AuthList has any entry or when an OnAuthRequest handler is
// set.
bool TKXServerControllerBase::AuthActive() const { return FAuthList.Count() > 0 || static_cast<bool>(OnAuthRequest); }

// ---------------------------------------------------------------------------------------------
// Folders, files and URLs

const std::string& TKXServerControllerBase::GetAppPath() const {
  // Before an environment exists, the executable's folder is used.
  return FEnvironment ? FEnvironment->Folders().Application : KXExecutableFolder();
}

std::string TKXServerControllerBase::GetUserCacheDir() const {
  TKXApplication* Session = CurrentSession();
  // Needs a current session, so it only works inside a request; otherwise it throws.
  if (!Session) throw EKXException("WebApplication is requiered in order to use this function.");
  return Session->UserCacheDir();   // made on first use
}

std::string TKXServerControllerBase::GetUserCacheURL() const {
  TKXApplication* Session = CurrentSession();
  if (!Session) throw EKXException("WebApplication is requiered in order to use this function.");
  return Session->UserCacheURL();
}

std::string TKXServerControllerBase::NewCacheFile(const std::string& APrefix, bool AUserCache) const {
  static const std::string kMessage =
      "An error occurred while writing to the Cache Directory, please make sure the permissions are set correctly.";
  try {
    // With AUserCache the session makes the file. Without it, a file is created exclusively in the
    // cache folder, named with the prefix's first three letters uppercased, six random characters
    // and ".tmp" ("img" gives e.g. "IMGa1B2c3.tmp"). The descriptor is closed and the file left
    // for the caller.
    if (AUserCache) {
      TKXApplication* Session = CurrentSession();
      if (!Session) throw EKXException("WebApplication is requiered in order to use this function.");
      return Session->NewCacheFile(APrefix);
    }
    std::string Template = FCacheDir + UpperCase(APrefix.substr(0, 3)) + "XXXXXX.tmp";
    const int Fd = mkstemps(Template.data(), 4);
    if (Fd < 0) throw EKXException(kMessage);
    close(Fd);
    return Template;
  } catch (const EKXException&) {
    throw EKXException(kMessage);
  }
}

std::string TKXServerControllerBase::GetFilesURL() const {
  TKXApplication* Session = CurrentSession();
  // Inside a request the session's application URL is the base, otherwise URLBase; "/app" gives
  // "/app/Files/".
  return WithTrailingSeparator(Session ? Session->AppURLBase() : FURLBase) + "Files/";
}

std::string TKXServerControllerBase::GetFilesNCURL() const {
  const std::string Files = GetFilesURL();
  // Drops the final slash and appends "NC/", so "/app/Files/" becomes "/app/FilesNC/".
  return Files.substr(0, Files.size() - 1) + "NC/";
}

// Outside a request there is no session, hence no cache address (not the last session's).
std::string TKXServerControllerBase::GetCacheURL() const {
  TKXApplication* Session = CurrentSession();
  return Session ? WithTrailingSeparator(Session->AppURLBase()) + "Cache/" : std::string();
}

std::string TKXServerControllerBase::GetInternalFilesURL() const { return FInternalFilesURL; }

// Worked out on every call: request threads read the controller at once, and a cached answer
// written by one of them would be a write to shared settings.
bool TKXServerControllerBase::EncodingIsUTF8() const { return FCharSet.empty() || FCharSet == "UTF-8"; }

void TKXServerControllerBase::Compress(void* Sender, TWebRequest* Request, bool& Handled, TWebResponse* Response) {
  // Does nothing while compression is disabled, since no compressor exists then.
  if (const TKXCompressor* C = FCompression.Compressor()) C->Compress(Sender, Request, Response, Handled);
}

void TKXServerControllerBase::LogToFile(const std::string& AMessage) const {
  ServerEnvironment().AppendToLogFile("log", AMessage);
}

void TKXServerControllerBase::PurgeDirectory(const std::string& AFolder, double AAgeLimitMinutes, bool ARemoveFolders) {
  // Each subfolder is checked again, as it recurses with a trailing '/'.
  if (IsUnsafePurgeTarget(AFolder))
    throw EKXException("Assertion failed: PurgeDirectory attempts to delete \"" + AFolder + "\"");
  std::error_code Ec;
  const TDateTime Now = NowLocal();
  // An error from opening or advancing the iterator ends this folder's pass silently.
  for (fs::directory_iterator It(AFolder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const fs::path P = It->path();
    if (It->is_directory(Ec)) {
      PurgeDirectory(P.string() + "/", AAgeLimitMinutes, ARemoveFolders);
      // Removing a folder that still holds younger files fails quietly, so that folder stays.
      if (ARemoveFolders) fs::remove(P, Ec);
      continue;
    }
    // Age is (Now - mtime) in days times 1440: a file 2 hours old scores 120 and is removed under
    // a 60-minute limit. A negative limit removes every file.
    const bool Old = AAgeLimitMinutes < 0 || (Now - FileTime(P)) * 24 * 60 > AAgeLimitMinutes;
    if (Old) {
      fs::remove(P, Ec);
      // Waits 1 ms after each removal, so purging N files takes at least N milliseconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}
