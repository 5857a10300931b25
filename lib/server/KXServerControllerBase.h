#pragma once
// The configuration object of an application in one server: published settings with their
// defaults, the application-level events, the folders and URL prefixes, and the cache purge
// thread. It serves in a server environment (given at its creation) and publishes the settings
// the lower layers read there: folders and render settings.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/KXBrowser.h"
#include "core/KXFileReference.h"
#include "core/KXStreams.h"
#include "core/KXGlobal.h"
#include "core/KXSleepingThread.h"
#include "core/KXVCLDataModule.h"
#include "session/KXServerControllerIntf.h"
#include "session/KXTrustedProxies.h"
#include "SkDateTime.h"
#include "SkStringList.h"

class TKXApplication;
class TKXBaseForm;
class TKXCompressor;
class TWebRequest;
class TWebResponse;
class TKXServerControllerBase;
class TKXServerEnvironment;
class TKXWAPClient;

// Removes cache files older than the controller's CacheExpiry every 15 s.
class TCachePurgeThread : public TKXSleepingThread {
public:
  TCachePurgeThread(std::string ACacheDir, int AExpiryMinutes);
  ~TCachePurgeThread() override {
    Terminate();
    WaitFor();
  }
  void SetCacheDir(const std::string& ADir);
  bool Purging() const { return FPurging; }

protected:
  void Execute() override;

private:
  std::mutex FLock;   // guards FCacheDir and the pass that reads it
  std::string FCacheDir;
  int FExpiryMinutes;
  std::atomic<bool> FPurging{false};
};

// Option objects.

class TKXSSLOptions : public TKXPersistent {
public:
  KX_DECLARE_CLASS_INFO
  std::string CertificatePassword;
  int Port = 0;
  TKXNonSSLRequest NonSSLRequest = nsAccept;
  TKXSSLVersion SSLVersion = sslv3;
};

// The compressor exists exactly while Enabled is true. Settings do not change while the server
// runs: request threads read the compressor without a lock.
class TKXCompression : public TKXPersistent {
public:
  KX_DECLARE_CLASS_INFO
  TKXCompression();
  ~TKXCompression() override;
  bool Enabled() const { return FEnabled; }
  // A new value frees the old compressor; enabling makes one with the current Level.
  void SetEnabled(bool AValue);
  int Level() const { return FLevel; }
  // Also the live compressor's: a stored description may list Level after Enabled.
  void SetLevel(int AValue);
  TKXCompressor* Compressor() const { return FCompressor.get(); }

private:
  bool FEnabled = false;
  int FLevel = 6;
  std::unique_ptr<TKXCompressor> FCompressor;
};

// Defences against hostile clients and other sites. Every limit is a setting; 0 switches it off.
class TKXSecurityOptions : public TKXPersistent {
public:
  KX_DECLARE_CLASS_INFO
  int MaxFields = 1000;                 // posted (or query) fields of one request; past it: 413
  int MaxFieldSize = 1024 * 1024;       // bytes of one field; past it: 413
  int MaxBodyWithoutUse = 8 * 1024;     // body bytes for addresses that read none (ping, files); past it: 413
  std::string ApplicationAddress;       // where browsers reach the application ("https://host[:port]")
  TSkStringList TrustedOrigins;         // other sites ("https://host[:port]") whose pages may act on sessions
  int StrictTransportSecurity = 0;      // max-age in seconds sent on HTTPS answers; 0: no header
  int NewSessionsPerSecond = 20;        // new sessions one client address may start; past it: 429
  int NewSessionBurst = 40;             // how many of those may come at once
  bool CompressSessionAnswers = false;  // the operator accepts compressing answers that carry a session id
};

class TKXBrowser32Behaviour : public TKXPersistent {
public:
  KX_DECLARE_CLASS_INFO
  bool Netscape4As32 = true;
  bool Netscape6As32 = true;
  bool IExplorer4As32 = true;
};

class TKXReEntryOptions : public TKXPersistent {
public:
  KX_DECLARE_CLASS_INFO
  bool AutoCreateSession = false;
  std::string Cmd;
  TKXFileReference& InvalidSession() { return FInvalidSession; }

private:
  TKXFileReference FInvalidSession;
};

using TKXLogLine = std::function<void(const std::string&)>;

class TKXServerControllerBase : public TKXVCLDataModule, public IKXServerController {
public:
  KX_DECLARE_CLASS_INFO
  ~TKXServerControllerBase() override;

  // The program's controller class, declared before the host runs; each server environment
  // makes its controller with it unless told otherwise (TKXServerEnvironment::SetControllerFactory).
  using TFactory = std::function<TKXServerControllerBase*(TKXServerEnvironment&)>;
  static void SetServerControllerClass(TFactory AFactory);
  template <class T>
  static void SetServerControllerClass() {
    SetServerControllerClass([](TKXServerEnvironment& AEnvironment) { return Create<T>(AEnvironment); });
  }
  static const TFactory& ServerControllerClass();

  // The environment it serves in (one of its own when it was made without one).
  TKXEnvironment& Environment() const override;
  TKXServerEnvironment& ServerEnvironment() const;

  // Published settings.
  // Hosts, besides the request's own, that "/STOP/<session>/<address>" may send a browser to.
  TSkStringList& AllowedRedirectHosts() { return FAllowedRedirectHosts; }
  const TSkStringList& AllowedRedirectHosts() const { return FAllowedRedirectHosts; }
  bool AllowSubFolders() const { return FAllowSubFolders; }
  void SetAllowSubFolders(bool V) { FAllowSubFolders = V; }
  const std::string& AppName() const override { return FAppName; }
  void SetAppName(const std::string& V);
  // AppName with every blank removed: names the session cookie and the authentication realm.
  std::string AppNameNoBlanks() const override;
  bool AuthBeforeNewSession() const { return FAuthBeforeNewSession; }
  void SetAuthBeforeNewSession(bool V) { FAuthBeforeNewSession = V; }
  TSkStringList& AuthList() { return FAuthList; }
  const TSkStringList& AuthList() const { return FAuthList; }
  const std::string& BoundIP() const { return FBoundIP; }
  void SetBoundIP(const std::string& V) { FBoundIP = V; }
  TKXBrowser32Behaviour& Browser32Behaviour() { return FBrowser32Behaviour; }
  bool IExplorer4As32() const override { return FBrowser32Behaviour.IExplorer4As32; }
  bool Netscape6As32() const override { return FBrowser32Behaviour.Netscape6As32; }
  const std::string& CacheDir() const { return FCacheDir; }
  void SetCacheDir(const std::string& V);
  int CacheExpiry() const { return FCacheExpiry; }
  void SetCacheExpiry(int V) { FCacheExpiry = V; }
  const std::string& CharSet() const { return FCharSet; }
  void SetCharSet(const std::string& V);
  // Where pages are kept while they are rendered (memory unless changed; not stored).
  TKXRendering Rendering() const { return FRendering; }
  void SetRendering(TKXRendering V);
  TComInitialization ComInitialization() const { return FComInitialization; }
  void SetComInitialization(TComInitialization V) { FComInitialization = V; }
  TKXCompression& Compression() { return FCompression; }
  TKXSecurityOptions& Security() { return FSecurity; }
  const TKXSecurityOptions& Security() const { return FSecurity; }
  TSkStringList& ContentFiles() { return FContentFiles; }
  const TSkStringList& ContentFiles() const override { return FContentFiles; }
  bool DebugHTML() const override { return FDebugHTML; }
  void SetDebugHTML(bool V) { FDebugHTML = V; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& V) { FDescription = V; }
  TKXFileReference& DeviceNotSupported() { return *FDeviceNotSupported; }
  bool EnableImageToolbar() const override { return FEnableImageToolbar; }
  void SetEnableImageToolbar(bool V) { FEnableImageToolbar = V; }
  TKXShowMessageType ExceptionDisplayMode() const override { return FExceptionDisplayMode; }
  void SetExceptionDisplayMode(TKXShowMessageType V) { FExceptionDisplayMode = V; }
  const std::string& ExecCmd() const override { return FExecCmd; }
  void SetExecCmd(const std::string& V) { FExecCmd = V; }
  const std::string& FilesDir() const { return FFilesDir; }
  void SetFilesDir(const std::string& V);
  bool HistoryEnabled() const override { return FHistoryEnabled; }
  void SetHistoryEnabled(bool V) { FHistoryEnabled = V; }
  TSkStringList& HTMLHeaders() { return FHTMLHeaders; }
  const TSkStringList& HTMLHeaders() const override { return FHTMLHeaders; }
  const std::string& Language() const override { return FLanguage; }
  void SetLanguage(const std::string& V) { FLanguage = V; }
  TSkStringList& StyleSheets() { return FStyleSheets; }
  const TSkStringList& StyleSheets() const override { return FStyleSheets; }
  const std::string& InternalFilesDir() const { return FInternalFilesDir; }
  void SetInternalFilesDir(const std::string& V);
  const std::string& InternalFilesURL() const { return FInternalFilesURL; }
  void SetInternalFilesURL(const std::string& V);
  const std::string& InvalidCommandURL() const { return FInvalidCommandURL; }
  void SetInvalidCommandURL(const std::string& V) { FInvalidCommandURL = V; }
  TLogOptions Log() const { return FLog; }
  void SetLog(TLogOptions V) { FLog = V; }
  const std::string& MasterTemplate() const override { return FMasterTemplate; }
  void SetMasterTemplate(const std::string& V) { FMasterTemplate = V; }
  const std::string& MasterTemplate32() const override { return FMasterTemplate32; }
  void SetMasterTemplate32(const std::string& V) { FMasterTemplate32 = V; }
  TKXFileReference& NoCookieSupport() { return *FNoCookieSupport; }
  TKXFileReference& NoJavaScriptSupport() { return *FNoJavaScriptSupport; }
  const TKXFileReference& NoJavaScriptSupport() const override { return *FNoJavaScriptSupport; }
  bool PageTransitions() const override { return FPageTransitions; }
  void SetPageTransitions(bool V) { FPageTransitions = V; }
  // Two lower-case base-36 characters that start every session id this instance generates, so
  // that a front proxy can send a session's requests to the instance that holds it; empty: none.
  const std::string& NodeTag() const override { return FNodeTag; }
  // Raises EKXException for anything but empty or two letters or digits (taken in lower case).
  void SetNodeTag(const std::string& V);
  int Port() const override { return FPort; }
  void SetPort(int V) { FPort = V; }
  // The folder sessions are stored in, so that they survive a restart (relative: below the
  // application folder); empty: sessions live only in this process.
  const std::string& SessionStore() const { return FSessionStore; }
  void SetSessionStore(const std::string& V) { FSessionStore = V; }
  TKXReEntryOptions& ReEntryOptions() { return FReEntryOptions; }
  int RedirectMsgDelay() const override { return FRedirectMsgDelay; }
  void SetRedirectMsgDelay(int V) { FRedirectMsgDelay = V; }
  bool RestrictIPs() const override { return FRestrictIPs; }
  void SetRestrictIPs(bool V) { FRestrictIPs = V; }
  bool RestrictSubnet() const override { return FRestrictSubnet; }
  void SetRestrictSubnet(bool V) { FRestrictSubnet = V; }
  int ServerResizeTimeout() const override { return FServerResizeTimeout; }
  void SetServerResizeTimeout(int V) { FServerResizeTimeout = V; }
  int SessionTimeout() const override { return FSessionTimeout; }
  void SetSessionTimeout(int V);
  TKXFileReference& SessionTimeoutURL() { return *FSessionTimeoutURL; }
  TKXSessionTrackingMethod SessionTrackingMethod() const override { return FSessionTrackingMethod; }
  void SetSessionTrackingMethod(TKXSessionTrackingMethod V) { FSessionTrackingMethod = V; }
  bool ShowLoadingAnimation() const override { return FShowLoadingAnimation; }
  void SetShowLoadingAnimation(bool V) { FShowLoadingAnimation = V; }
  bool ShowResyncWarning() const override { return FShowResyncWarning; }
  void SetShowResyncWarning(bool V) { FShowResyncWarning = V; }
  TKXBrowserSubTypes& SpecialDeviceSupport() { return FSpecialDeviceSupport; }
  const TKXBrowserSubTypes& SpecialDeviceSupport() const override { return FSpecialDeviceSupport; }
  void SetSpecialDeviceSupport(TKXBrowserSubTypes V) { FSpecialDeviceSupport = V; }
  TKXSSLOptions& SSLOptions() { return FSSLOptions; }
  int SSLPort() const override { return FSSLOptions.Port; }
  const std::string& StartCmd() const { return FStartCmd; }
  void SetStartCmd(const std::string& V) { FStartCmd = V; }
  TKXFileReference& StyleSheet() { return *FStyleSheet; }
  const TKXFileReference& StyleSheet() const override { return *FStyleSheet; }
  const TKXBrowsers& SupportedBrowsers() const override { return FSupportedBrowsers; }
  void SetSupportedBrowsers(TKXBrowsers V) { FSupportedBrowsers = V; }
  const std::string& TemplateDir() const { return FTemplateDir; }
  void SetTemplateDir(const std::string& V);
  const std::string& Theme() const { return FTheme; }
  void SetTheme(const std::string& V);
  int ThreadPoolSize() const { return FThreadPoolSize; }
  void SetThreadPoolSize(int V) { FThreadPoolSize = V; }
  // Several requests per connection (off as shipped; port.ini [HTTP] KeepAlive switches it).
  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool V) { FKeepAlive = V; }
  TKXFileReference& UnknownBrowser() { return *FUnknownBrowser; }
  TKXUnknownBrowserAction UnknownBrowserAction() const override { return FUnknownBrowserAction; }
  void SetUnknownBrowserAction(TKXUnknownBrowserAction V) { FUnknownBrowserAction = V; }
  // Proxies whose X-Forwarded-For and X-Forwarded-Proto are believed (addresses or networks,
  // comma-separated); empty: none. An entry that is not one raises EKXException.
  const std::string& TrustedProxies() const { return FTrustedProxiesText; }
  void SetTrustedProxies(const std::string& V);
  const TKXTrustedProxies& Proxies() const override { return FProxies; }
  const std::string& URLBase() const override { return FURLBase; }
  void SetURLBase(const std::string& V) { FURLBase = V; }
  bool UseInternalFiles() const { return FUseInternalFiles; }
  void SetUseInternalFiles(bool V);
  std::string Version() const { return kKXVersion; }
  void SetVersion(const std::string&) {}   // read-only: writing has no effect

  // Events.
  std::function<void(TKXApplication* ASession, TKXBaseForm*& VMainForm)> OnNewSession;
  std::function<void(TKXApplication* ASession)> OnCloseSession;
  std::function<void(TKXApplication* AApplication, const std::exception& AException, bool& Handled)> OnException;
  std::function<void(TKXApplication* ASession, std::string& VNewSessionID)> OnGetSessionID;
  std::function<void(TKXApplication* ASession)> OnReEntry;
  std::function<void(int ASubmittedSequence, int ACurrentSequence, const std::string& AFormName, bool& VHandled,
                     bool& VExecute)> OnBackButton;
  std::function<void(const std::string& AUserName, const std::string& APassword, bool& AValid)> OnAuthRequest;
  std::function<void(TWebRequest* ARequest, const std::string& AUsername, const std::string& APassword,
                     const std::string& AFile, bool& AValid)> OnFileAccess;
  std::function<void(TWebRequest* ARequest, TWebResponse* AResponse, const std::string& AMsg)> OnInvalidCommand;
  std::function<void(void* Sender, TWebRequest* Request, TWebResponse* Response, bool& Handled)> OnBeforeDispatch;
  std::function<void(void* Sender, TWebRequest* Request, TWebResponse* Response, bool& Handled)> OnAfterDispatch;
  // The handler may change the description in place (it stays the session's).
  std::function<void(TKXWAPClient& AWAPClient)> OnWAPClientDetect;
  std::function<void(TKXApplication* ASession, TKXBaseForm* AForm, TKXBaseForm*& VNewForm)> OnBeforeRender;
  std::function<void(TKXApplication* ASession, TKXBaseForm* AForm)> OnAfterRender;

  // Raisers.
  void DoNewSession(TKXApplication* ASession, TKXBaseForm*& VMainForm);
  void DoCloseSession(TKXApplication* ASession) override;
  void DoReEntry(TKXApplication* ASession) override;
  void DoGetSessionID(TKXApplication* ASession, std::string& VNewSessionID) override;
  void DoWAPClientDetect(TKXWAPClient& AWAPClient) override;
  void DoBeforeRender(TKXApplication* ASession, TKXBaseForm* AForm, TKXBaseForm*& VNewForm) override;
  void DoAfterRender(TKXApplication* ASession, TKXBaseForm* AForm) override;
  void DoInvalidCommand(TWebRequest* ARequest, TWebResponse* AResponse, const std::string& AMsg);
  bool DoException(TKXApplication* ASession, const std::exception& AException, bool& Handled) override;
  bool HandlesBackButton() const override { return static_cast<bool>(OnBackButton); }
  void DoBackButton(int ASubmittedSequence, int ACurrentSequence, bool& VExecute, bool& VHandled,
                    const std::string& AFormName) override;

  bool AuthActive() const;
  std::string GetCacheDir() const { return FCacheDir; }
  // The environment's application folder (port.ini, Files/, Templates/, log files).
  const std::string& GetAppPath() const;
  std::string GetUserCacheDir() const;
  std::string GetUserCacheURL() const;
  std::string NewCacheFile(const std::string& APrefix, bool AUserCache) const;
  std::string GetCacheURL() const;
  // Built per call from the current session (request threads share the controller).
  std::string GetFilesURL() const;
  std::string GetFilesNCURL() const;
  std::string GetInternalFilesURL() const;
  // True when responses are UTF-8: CharSet, or "UTF-8" when empty, must be exactly "UTF-8".
  // Worked out on every call: request threads ask at once, and a cached answer would be shared state.
  bool EncodingIsUTF8() const;
  // Hands the response to the compressor while Compression.Enabled; otherwise does nothing.
  void Compress(void* Sender, TWebRequest* Request, bool& Handled, TWebResponse* Response);
  // The host shows log lines from here on (the environment's log passes them to its sinks).
  void MakeGUIActive();
  bool GUIActive() const { return FGUIActive; }
  TDateTime StartTime() const { return FStartTime; }
  const std::string& ProcessID() const { return FProcessID; }
  bool CachePurgeThreadStarted() const { return FCachePurgeThread != nullptr; }

  // Appends "date time message" CR LF to the executable's ".log" file (Log = loFile).
  void LogToFile(const std::string& AMessage) const;

  // Refuses empty, root, drive-root, "." and ".." folders and names with "\\\\" (raises the assertion text).
  static void PurgeDirectory(const std::string& AFolder, double AAgeLimitMinutes, bool ARemoveFolders);
  static constexpr double kNoAgeLimit = -1;

  // Constructs a controller of class T serving in AEnvironment, in the documented order:
  // defaults, stored description, "port.ini", fix-ups, cache folder and purge thread. The
  // environment outlives the controller.
  template <class T>
  static T* Create(TKXServerEnvironment& AEnvironment) {
    return static_cast<T*>(Start(new T(nullptr), AEnvironment));
  }
  // The same for a registered controller class (nullptr when the class makes no controller).
  static TKXServerControllerBase* CreateOfClass(const TKXClassInfo& AClass, TKXServerEnvironment& AEnvironment);
  // The stored description, "port.ini", the fix-ups, then the cache folder. A controller made
  // without an environment (by class name, or with KXCreate) makes one of its own first.
  void AfterConstruction() override;

protected:
  explicit TKXServerControllerBase(TKXComponent* AOwner = nullptr);
  // Applies the stored description of the most-derived class (none for this base class).
  virtual void ReadStoredDescription();

private:
  // Gives AMade (just constructed) its environment and runs its second phase; frees it on failure.
  static TKXServerControllerBase* Start(TKXServerControllerBase* AMade, TKXServerEnvironment& AEnvironment);
  // Writes the settings the lower layers read into the environment.
  void PublishSettings() const;
  std::string TempFolder() const;
  void ApplyDefaults();
  void ReadPortIni();
  void ApplyFixUps();
  void CreateCacheFolder();
  void DeleteCacheFolder();
  TKXBrowser32Behaviour* Browser32BehaviourObject() { return &FBrowser32Behaviour; }
  TKXCompression* CompressionObject() { return &FCompression; }
  TKXReEntryOptions* ReEntryOptionsObject() { return &FReEntryOptions; }
  TKXSSLOptions* SSLOptionsObject() { return &FSSLOptions; }
  TKXSecurityOptions* SecurityObject() { return &FSecurity; }
  TKXFileReference* DeviceNotSupportedObject() { return FDeviceNotSupported.get(); }
  TKXFileReference* NoCookieSupportObject() { return FNoCookieSupport.get(); }
  TKXFileReference* NoJavaScriptSupportObject() { return FNoJavaScriptSupport.get(); }
  TKXFileReference* SessionTimeoutURLObject() { return FSessionTimeoutURL.get(); }
  TKXFileReference* StyleSheetObject() { return FStyleSheet.get(); }
  TKXFileReference* UnknownBrowserObject() { return FUnknownBrowser.get(); }

  TSkStringList FAllowedRedirectHosts;
  bool FAllowSubFolders = false;
  std::string FAppName;
  bool FAuthBeforeNewSession = false;
  TSkStringList FAuthList;
  std::string FBoundIP;
  TKXBrowser32Behaviour FBrowser32Behaviour;
  std::string FCacheDir;
  int FCacheExpiry = 120;
  std::string FCharSet;
  TKXRendering FRendering = rnInMemory;
  TComInitialization FComInitialization = ciNone;
  TKXCompression FCompression;
  TSkStringList FContentFiles;
  bool FDebugHTML = false;
  std::string FDescription;
  std::unique_ptr<TKXFileReference> FDeviceNotSupported;
  bool FEnableImageToolbar = false;
  TKXShowMessageType FExceptionDisplayMode = smAlert;
  std::string FExecCmd;
  std::string FFilesDir;
  bool FHistoryEnabled = false;
  TSkStringList FHTMLHeaders;
  std::string FLanguage;
  TSkStringList FStyleSheets;
  std::string FInternalFilesDir;
  std::string FInternalFilesURL = "/";
  std::string FInvalidCommandURL;
  TLogOptions FLog = loNone;
  std::string FMasterTemplate, FMasterTemplate32;
  std::unique_ptr<TKXFileReference> FNoCookieSupport;
  std::unique_ptr<TKXFileReference> FNoJavaScriptSupport;
  bool FPageTransitions = false;
  std::string FNodeTag;
  std::string FSessionStore;
  int FPort = 0;
  TKXReEntryOptions FReEntryOptions;
  int FRedirectMsgDelay = 0;
  bool FRestrictIPs = false;
  bool FRestrictSubnet = false;
  int FServerResizeTimeout = 0;
  int FSessionTimeout = 10;
  std::unique_ptr<TKXFileReference> FSessionTimeoutURL;
  TKXSessionTrackingMethod FSessionTrackingMethod = tmURL;
  bool FShowLoadingAnimation = true;
  bool FShowResyncWarning = true;
  TKXBrowserSubTypes FSpecialDeviceSupport = kKXDefaultSpecialDeviceSupport;
  TKXSSLOptions FSSLOptions;
  TKXSecurityOptions FSecurity;
  std::string FStartCmd;
  std::unique_ptr<TKXFileReference> FStyleSheet;
  TKXBrowsers FSupportedBrowsers = kKXDefaultSupportedBrowsers;
  std::string FTemplateDir;
  std::string FTheme;
  int FThreadPoolSize = 32;
  bool FKeepAlive = false;
  std::unique_ptr<TKXFileReference> FUnknownBrowser;
  TKXUnknownBrowserAction FUnknownBrowserAction = ubReject;
  std::string FTrustedProxiesText;
  TKXTrustedProxies FProxies;
  std::string FURLBase;
  bool FUseInternalFiles = true;

  TDateTime FStartTime = 0;
  std::string FProcessID;
  uint64_t FProcessMSecs = 0;
  std::atomic<bool> FGUIActive{false};   // set by the host once it listens, read by request threads
  std::unique_ptr<TCachePurgeThread> FCachePurgeThread;
  // Set before the second construction phase, or made on first use (FEnvironmentMade).
  mutable TKXServerEnvironment* FEnvironment = nullptr;
  mutable std::unique_ptr<TKXServerEnvironment> FOwnEnvironment;   // only when made without one
  mutable std::once_flag FEnvironmentMade;
  bool FDefaultCacheDir = true;   // CacheDir is the per-run folder under the temporary folder
};
