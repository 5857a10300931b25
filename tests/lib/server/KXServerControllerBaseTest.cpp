/*
 * Tests the server controller base through a test subclass: defaults, setter limits, port.ini
 * overrides, the per-run cache folder and its purge thread, the purge helper, how the controller
 * class is chosen, settings copied into the shared environment, loading a stored description, and
 * compression. The fixture's Make places a "stored" callback in a static slot of TKXTestController
 * before calling Create. Creation then applies defaults, that callback, port.ini and later
 * adjustments in that order, which is why port.ini beats a stored port. Each fixture owns a
 * temporary application folder, and a port.ini written there affects every controller made later
 * in the same test until it is removed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/KXClasses.h"
#include "core/KXException.h"
#include "core/KXResources.h"
#include "core/KXFileReference.h"
#include "content/KXCompress.h"
#include "server/KXServerControllerBase.h"
#include "KXTestController.h"
#include "KXTestFolders.h"

namespace fs = std::filesystem;

namespace {

struct ControllerTest : ::testing::Test {
  // Declared before Environment so the folder exists when Environment is built from its path,
  // since members are initialised in declaration order.
  TKXTempFolder AppFolder;
  TKXServerEnvironment Environment{AppFolder.Path()};
  // Stands in for the framework's creation path: defaults, the stored values, then the rest.
  std::unique_ptr<TKXTestController> Make(std::function<void(TKXTestController&)> AStored = nullptr) {
    // NextStored is static and is read during Create, so it must be set first; the nullptr default
    // also clears a callback left by an earlier Make.
    TKXTestController::NextStored = std::move(AStored);
    // Create hands back a raw pointer; the unique_ptr ties destruction, and with it removal of the
    // cache folder, to the caller's scope.
    return std::unique_ptr<TKXTestController>(TKXServerControllerBase::Create<TKXTestController>(Environment));
  }
};

}  // namespace

TEST_F(ControllerTest, DefaultsOfAFreshController) {
  auto C = Make();
  EXPECT_EQ(C->AppName(), "MyApplication");
  EXPECT_EQ(C->CacheExpiry(), 120);
  EXPECT_EQ(C->ExecCmd(), "EXEC");
  EXPECT_EQ(C->StartCmd(), "");
  EXPECT_EQ(C->InternalFilesURL(), "/");
  EXPECT_EQ(C->SessionTimeout(), 10);
  EXPECT_EQ(C->SessionTrackingMethod(), tmURL);
  EXPECT_EQ(C->ExceptionDisplayMode(), smAlert);
  EXPECT_EQ(C->UnknownBrowserAction(), ubReject);
  EXPECT_EQ(C->ThreadPoolSize(), 32);
  EXPECT_EQ(C->Port(), 0);
  EXPECT_EQ(C->Version(), "10.0.0");
  EXPECT_TRUE(C->ShowLoadingAnimation());
  EXPECT_TRUE(C->ShowResyncWarning());
  EXPECT_TRUE(C->UseInternalFiles());
  EXPECT_FALSE(C->Compression().Enabled());
  EXPECT_EQ(C->Compression().Level(), 6);
  EXPECT_EQ(C->SSLOptions().Port, 0);
  EXPECT_EQ(C->SSLOptions().NonSSLRequest, nsAccept);
  EXPECT_EQ(C->SSLOptions().SSLVersion, sslv3);
  EXPECT_TRUE(C->Browser32Behaviour().Netscape4As32);
  EXPECT_FALSE(C->ReEntryOptions().AutoCreateSession);
  // Folder paths derive from the application folder and end with a slash; internal files are
  // served from the application folder itself.
  EXPECT_EQ(C->FilesDir(), AppFolder.Path() + "/Files/");
  EXPECT_EQ(C->TemplateDir(), AppFolder.Path() + "/Templates/");
  EXPECT_EQ(C->InternalFilesDir(), AppFolder.Path() + "/");
  // SetVersion accepts the call, but Version keeps its fixed value.
  C->SetVersion("1.0");
  EXPECT_EQ(C->Version(), "10.0.0");
}

// The session timeout range is 0..600 inclusive: 601 and -1 throw, and 600 is accepted.
TEST_F(ControllerTest, SettersRefuseBadValues) {
  auto C = Make();
  EXPECT_THROW(C->SetSessionTimeout(601), EKXException);
  EXPECT_THROW(C->SetSessionTimeout(-1), EKXException);
  C->SetSessionTimeout(600);
  try {
    C->SetAppName("");
    FAIL();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "\"\" is not a valid application name.");
  }
  try {
    C->SetSessionTimeout(700);
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Invalid session timeout value.");
  }
  // Blanks are stripped for the no-blanks form: "My App" gives "MyApp".
  C->SetAppName("My App");
  EXPECT_EQ(C->AppNameNoBlanks(), "MyApp");
}

TEST_F(ControllerTest, PortIniOverridesTheStoredPort) {
  {
    // Each block's controller is destroyed at the closing brace, before the next block rewrites
    // port.ini.
    std::ofstream(AppFolder.Path() + "/port.ini") << "[PORTS]\nPort=9123\nSSLPort=9443\n";
    auto C = Make([](TKXTestController& T) { T.SetPort(8888); });
    EXPECT_EQ(C->Port(), 9123);
    EXPECT_EQ(C->SSLOptions().Port, 9443);
  }
  {
    // Once port.ini exists, its Port wins even when the key is absent, so the stored 8888 is lost.
    std::ofstream(AppFolder.Path() + "/port.ini") << "[PORTS]\nSSLPort=1\n";
    auto C = Make([](TKXTestController& T) { T.SetPort(8888); });
    EXPECT_EQ(C->Port(), 0);   // a missing key reads as 0
  }
  // With no port.ini, the value set in the stored callback stands.
  fs::remove(AppFolder.Path() + "/port.ini");
  auto C = Make([](TKXTestController& T) { T.SetPort(8888); });
  EXPECT_EQ(C->Port(), 8888);
}

// The check is case-sensitive: the default and "UTF-8" pass, while "utf-8" does not.
TEST_F(ControllerTest, EncodingIsUTF8OnlyForTheExactName) {
  EXPECT_TRUE(Make()->EncodingIsUTF8());
  EXPECT_FALSE(Make([](TKXTestController& T) { T.SetCharSet("utf-8"); })->EncodingIsUTF8());
  EXPECT_TRUE(Make([](TKXTestController& T) { T.SetCharSet("UTF-8"); })->EncodingIsUTF8());
  EXPECT_FALSE(Make([](TKXTestController& T) { T.SetCharSet("ISO-8859-1"); })->EncodingIsUTF8());
}

TEST_F(ControllerTest, BackButtonHandlerForcesHistory) {
  // Assigning a back-button handler turns the resync warning off and history on, and this happens
  // during creation.
  auto C = Make([](TKXTestController& T) { T.OnBackButton = [](int, int, const std::string&, bool&, bool&) {}; });
  EXPECT_FALSE(C->ShowResyncWarning());
  EXPECT_TRUE(C->HistoryEnabled());
  bool Exec = false, Handled = false;
  // A negative first argument is refused with ERangeError rather than passed to the handler.
  EXPECT_THROW(C->DoBackButton(-1, 2, Exec, Handled, "F"), ERangeError);
}

TEST_F(ControllerTest, CacheFolderPerRunIsCreatedAndRemoved) {
  std::string Folder;
  {
    auto C = Make();
    Folder = C->CacheDir();
    EXPECT_TRUE(fs::is_directory(Folder));
    // The 10-character process id is embedded in the cache folder's name, which keeps the folders
    // of separate runs apart.
    EXPECT_EQ(C->ProcessID().size(), 10u);
    EXPECT_NE(Folder.find(C->ProcessID()), std::string::npos);
    // Asking for an "html" cache file creates an empty file in the cache folder whose name starts
    // with "HTM" and ends with ".tmp".
    const std::string F = C->NewCacheFile("html", false);
    EXPECT_EQ(fs::path(F).parent_path().string() + "/", Folder);
    EXPECT_TRUE(fs::path(F).filename().string().rfind("HTM", 0) == 0);
    EXPECT_EQ(fs::path(F).extension(), ".tmp");
    EXPECT_TRUE(fs::exists(F));
  }
  // Leaving the scope destroys the controller, and the run's cache folder goes with it.
  EXPECT_FALSE(fs::exists(Folder));
}

TEST_F(ControllerTest, TwoRunsAtDifferentMillisecondsUseDifferentFolders) {
  auto A = Make();
  // The 3 ms pause guarantees that the two creations fall in different milliseconds, which is what
  // makes the folder names differ.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto B = Make();
  EXPECT_NE(A->CacheDir(), B->CacheDir());
}

TEST_F(ControllerTest, ThreadsStartWhenTheyShould) {
  // A CacheExpiry of 0 leaves the purge thread unstarted; the default of 120 starts it.
  auto NoPurge = Make([](TKXTestController& T) { T.SetCacheExpiry(0); });
  EXPECT_FALSE(NoPurge->CachePurgeThreadStarted());
  auto C = Make();
  EXPECT_TRUE(C->CachePurgeThreadStarted());
  const auto Start = std::chrono::steady_clock::now();
  C.reset();
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  // The destructor waits for the purge thread, so a short elapsed time shows that the thread
  // notices the stop request promptly.
  EXPECT_LT(Elapsed, std::chrono::milliseconds(1000));   // the purge thread stops within its 100 ms slice
}

TEST_F(ControllerTest, UserCacheNeedsASession) {
  auto C = Make();
  try {
    // Without a current application session there is no per-user folder, so the call throws.
    C->GetUserCacheDir();
    FAIL();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "WebApplication is requiered in order to use this function.");
  }
}

TEST_F(ControllerTest, UrlsWithoutASession) {
  // An empty URL base makes the file URLs root-relative; the cache URL stays empty because it
  // needs a session.
  auto C = Make([](TKXTestController& T) { T.SetURLBase(""); });
  EXPECT_EQ(C->GetFilesURL(), "/Files/");
  EXPECT_EQ(C->GetFilesNCURL(), "/FilesNC/");
  EXPECT_EQ(C->GetCacheURL(), "");
  EXPECT_EQ(C->GetInternalFilesURL(), "/");
}

TEST(ControllerPurge, RefusesUnsafeFolders) {
  // Covered inputs: empty, a bare separator of either kind, drive roots, dot names and a doubled
  // backslash; each throws, and the message quotes the path as given.
  for (const char* F : {"", "\\", "/", "C:\\", "c:", ".", "..", "a\\\\b"}) {
    SCOPED_TRACE(F);
    try {
      TKXServerControllerBase::PurgeDirectory(F, -1, false);
      FAIL();
    } catch (const EKXException& E) {
      EXPECT_EQ(std::string(E.what()), std::string("Assertion failed: PurgeDirectory attempts to delete \"") + F + "\"");
    }
  }
}

TEST(ControllerPurge, DeletesOldFilesAndKeepsFolders) {
  TKXTempFolder T;
  fs::create_directories(T.Path() + "/sub");
  std::ofstream(T.Path() + "/old.tmp") << "x";
  std::ofstream(T.Path() + "/sub/new.tmp") << "y";
  // The file is backdated three hours so that it is past the 120 expiry, while the freshly written
  // file in sub/ is not.
  fs::last_write_time(T.Path() + "/old.tmp", fs::file_time_type::clock::now() - std::chrono::hours(3));
  TKXServerControllerBase::PurgeDirectory(T.Path() + "/", 120, false);
  EXPECT_FALSE(fs::exists(T.Path() + "/old.tmp"));
  EXPECT_TRUE(fs::exists(T.Path() + "/sub/new.tmp"));
  // An age of -1 with the folder flag set also removes sub-folders, and not only old files.
  TKXServerControllerBase::PurgeDirectory(T.Path() + "/", -1, true);
  EXPECT_FALSE(fs::exists(T.Path() + "/sub"));
}

TEST(ControllerFactory, TheEnvironmentsClassElseTheProgramsElseNone) {
  TKXTempFolder Folder;
  TKXServerEnvironment Environment(Folder.Path());
  // Clearing the program-wide class leaves the environment with no way to make a controller, so it
  // throws.
  TKXServerControllerBase::SetServerControllerClass(nullptr);
  try {
    Environment.CreateController();
    FAIL();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "No server controller is defined.");
  }
  TKXServerControllerBase::SetServerControllerClass<TKXTestController>();
  std::unique_ptr<TKXServerControllerBase> Programs(Environment.CreateController());
  // A controller made through the program-wide class points back at the environment that asked for
  // it.
  EXPECT_EQ(&Programs->ServerEnvironment(), &Environment);
  Programs.reset();
  int Made = 0;
  // An environment's own factory takes precedence over the program-wide class; the counter proves
  // that it was called exactly once.
  Environment.SetControllerFactory([&Made](TKXServerEnvironment& AEnvironment) {
    ++Made;
    return TKXServerControllerBase::Create<TKXTestController>(AEnvironment);
  });
  std::unique_ptr<TKXServerControllerBase> Own(Environment.CreateController());
  EXPECT_EQ(Made, 1);
  // Reset so that later tests do not inherit the program-wide class.
  TKXServerControllerBase::SetServerControllerClass(nullptr);
}

// What the lower layers read of the controller's settings is in its environment, kept current
// by the setters; a controller made without one makes one of its own.
TEST_F(ControllerTest, SettingsReachItsEnvironment) {
  auto C = Make([](TKXTestController& T) { T.SetCharSet("ISO-8859-1"); });
  // F is a reference into Environment, so later asserts see updates that the controller's setters
  // make.
  const TKXFolders& F = Environment.Folders();
  EXPECT_EQ(F.Application, AppFolder.Path() + "/");
  EXPECT_EQ(F.Files, C->FilesDir());
  EXPECT_EQ(F.Templates, C->TemplateDir());
  EXPECT_EQ(F.Cache, C->CacheDir());
  EXPECT_EQ(F.Uploads, C->CacheDir()) << "uploads wait in the cache folder";
  EXPECT_EQ(Environment.Render().CharSet, "ISO-8859-1");
  C->SetRendering(rnInFile);
  // The setter adds the trailing slash, and the environment sees the change without the controller
  // being recreated.
  C->SetTemplateDir(AppFolder.Path() + "/Pages");
  EXPECT_EQ(Environment.Render().Storage, rnInFile);
  EXPECT_EQ(F.Templates, AppFolder.Path() + "/Pages/");
  C.reset();
  EXPECT_EQ(F.Uploads, "") << "not into a folder that is gone";

  // With a null environment the controller makes one of its own, and its cache folder is recorded
  // there too.
  std::unique_ptr<TKXTestController> Alone(KXCreate<TKXTestController>(nullptr));
  EXPECT_NE(&Alone->ServerEnvironment(), &Environment);
  EXPECT_EQ(Alone->ServerEnvironment().Folders().Cache, Alone->CacheDir());
}

namespace {

// A controller with a stored description of its own, as applications declare theirs.
class TKXDescribedController : public TKXServerControllerBase {
public:
  explicit TKXDescribedController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  // Supplies StaticClassInfo, defined below, through which the stored text names this class and
  // its handler.
  KX_DECLARE_CLASS_INFO
  int NewSessions = 0;
  // Counts new-session events so the test can see that a handler bound by name in the stored text
  // was invoked.
  void KXServerControllerBaseNewSession(TKXApplication*, TKXBaseForm*&) { ++NewSessions; }
};

const TKXClassInfo& TKXDescribedController::StaticClassInfo() {
  using T = TKXDescribedController;
  // Registering the method by name lets "OnNewSession = KXServerControllerBaseNewSession" in the
  // stored text bind to it.
  static const TKXClassInfo Info = KXClass<T, TKXServerControllerBase>("TKXDescribedController")
      .Methods({KXMethod("KXServerControllerBaseNewSession", &T::KXServerControllerBaseNewSession)});
  return Info;
}

// Stored settings in the framework's object text form, registered under the class name so that
// Create loads them after the defaults.
const char* const kStoredSettings = R"(object KXServerController: TKXDescribedController
  AppName = 'MyApp'
  CacheExpiry = 0
  ComInitialization = ciNone
  Compression.Enabled = False
  Compression.Level = 6
  Description = 'My Kexalo Application'
  ExceptionDisplayMode = smAlert
  ExecCmd = 'EXEC'
  Port = 8888
  ReEntryOptions.AutoCreateSession = False
  SessionTrackingMethod = tmURL
  SessionTimeout = 10
  SupportedBrowsers = [brIE, brGecko, brOpera, brSafari, brChrome, brNetscape7]
  SpecialDeviceSupport = [brsIpod, brsIphone]
  SSLOptions.NonSSLRequest = nsAccept
  SSLOptions.Port = 0
  SSLOptions.SSLVersion = sslv3
  AuthList.Strings = (
    'user=pass')
  SessionTimeoutURL.URL = 'http://example.org/gone'
  UnknownBrowserAction = ubReject
  Version = '9.9.9'
  OnNewSession = KXServerControllerBaseNewSession
end
)";

}  // namespace

TEST_F(ControllerTest, StoredDescriptionThenPortIniThenFixUps) {
  // Registered under the class name, which is how Create finds the stored description for this
  // class.
  KXRegisterResource("TKXDescribedController", kStoredSettings);
  std::ofstream(AppFolder.Path() + "/port.ini") << "[PORTS]\nPort=9000\n";
  std::unique_ptr<TKXDescribedController> C(TKXServerControllerBase::Create<TKXDescribedController>(Environment));
  EXPECT_EQ(C->AppName(), "MyApp");
  EXPECT_EQ(C->Description(), "My Kexalo Application");
  EXPECT_EQ(C->Port(), 9000);   // port.ini comes after the stored value
  // A stored CacheExpiry of 0 keeps the purge thread from starting, just as a direct setting does.
  EXPECT_EQ(C->CacheExpiry(), 0);
  EXPECT_FALSE(C->CachePurgeThreadStarted());
  EXPECT_EQ(C->AuthList().Values("user"), "pass");
  EXPECT_EQ(C->SessionTimeoutURL().URL(), "http://example.org/gone");
  // The stored Version of 9.9.9 is ignored in favour of the fixed one.
  EXPECT_EQ(C->Version(), "10.0.0");
  EXPECT_TRUE(C->SupportedBrowsers().Contains(brGecko));
  EXPECT_TRUE(C->SpecialDeviceSupport().Contains(brsIphone));
  EXPECT_FALSE(C->SpecialDeviceSupport().Contains(brsIpod) && C->SpecialDeviceSupport().Contains(brsIE5));
  TKXBaseForm* Main = nullptr;
  // Dispatches to the handler bound from the stored text, with a null application and form.
  C->DoNewSession(nullptr, Main);
  EXPECT_EQ(C->NewSessions, 1);
  // Removed so later tests in the fixture start without this port.ini.
  fs::remove(AppFolder.Path() + "/port.ini");
}

TEST_F(ControllerTest, AStoredValueOutOfRangeFailsTheConstruction) {
  KXRegisterResource("TKXDescribedController", "object X: TKXDescribedController\n  SessionTimeout = 601\nend\n");
  try {
    // The setter's range check runs while stored values load, so Create throws; delete is only
    // reached if it does not, after which FAIL reports it.
    delete TKXServerControllerBase::Create<TKXDescribedController>(Environment);
    FAIL();
  } catch (const EKXException& E) {
    // A substring search is used because the loading step may add its own text around the setter's
    // message.
    EXPECT_NE(std::string(E.what()).find("Invalid session timeout value."), std::string::npos);
  }
}


TEST_F(ControllerTest, CompressionMakesItsCompressorExactlyWhileEnabled) {
  auto C = Make();
  TKXCompression& Z = C->Compression();
  EXPECT_EQ(Z.Compressor(), nullptr);
  // A level set while compression is disabled is kept and applied when enabling creates the
  // compressor.
  Z.SetLevel(3);
  Z.SetEnabled(true);
  ASSERT_NE(Z.Compressor(), nullptr);
  EXPECT_EQ(Z.Compressor()->Level(), 3);
  Z.SetLevel(12);   // a level after Enabled reaches the live compressor, clamped to 1..9
  EXPECT_EQ(Z.Compressor()->Level(), 9);
  Z.SetEnabled(false);
  EXPECT_EQ(Z.Compressor(), nullptr);
}

TEST_F(ControllerTest, PortIniSwitchesTLSAndCompressionSettings) {
  const struct {
    const char* Name;
    const char* Ini;
    const char* Error;   // empty: read
  } Cases[] = {
      {"every key", "[PORTS]\nSSLPort=8443\n[SSL]\nCertificatePassword = s3cret \nNonSSLRequest=nsRedirect\n"
                    "[COMPRESSION]\nEnabled=yes\nLevel=9\n[HTTP]\nKeepAlive=on\n[SESSION]\nStore = /srv/sessions\n", ""},
      {"an unknown policy", "[SSL]\nNonSSLRequest=sometimes\n",
       "Invalid value for [SSL] NonSSLRequest in port.ini: \"sometimes\""},
      {"a level out of range", "[COMPRESSION]\nLevel=10\n", "Invalid value for [COMPRESSION] Level in port.ini: \"10\""},
      {"not a boolean", "[COMPRESSION]\nEnabled=maybe\n",
       "Invalid value for [COMPRESSION] Enabled in port.ini: \"maybe\""},
      {"keep-alive not a boolean", "[HTTP]\nKeepAlive=2\n", "Invalid value for [HTTP] KeepAlive in port.ini: \"2\""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::ofstream(AppFolder.Path() + "/port.ini") << Case.Ini;
    try {
      // The stored password is set before port.ini is read, so the "every key" case shows the file
      // overriding it.
      auto C = Make([](TKXTestController& T) { T.SSLOptions().CertificatePassword = "stored"; });
      // Reaching this line means creation succeeded, which only the case with an empty expected
      // error allows.
      ASSERT_STREQ(Case.Error, "");
      EXPECT_EQ(C->SSLOptions().Port, 8443);
      // Spaces around the value " s3cret " are trimmed, and the same goes for "Store =
      // /srv/sessions".
      EXPECT_EQ(C->SSLOptions().CertificatePassword, "s3cret");
      EXPECT_EQ(C->SSLOptions().NonSSLRequest, nsRedirect);
      // "Enabled=yes" switches compression on and "Level=9" reaches the live compressor.
      ASSERT_NE(C->Compression().Compressor(), nullptr);
      EXPECT_EQ(C->Compression().Compressor()->Level(), 9);
      // "on" is accepted as a boolean, whereas "2" and "maybe" in other cases are refused with the
      // quoted value.
      EXPECT_TRUE(C->KeepAlive());
      EXPECT_EQ(C->SessionStore(), "/srv/sessions");
    } catch (const EKXException& E) {
      EXPECT_STREQ(E.what(), Case.Error);
    }
  }
  // A file with only a Port key shows that absent keys leave stored and default values in place.
  std::ofstream(AppFolder.Path() + "/port.ini") << "[PORTS]\nPort=1\n";
  auto C = Make([](TKXTestController& T) { T.SSLOptions().CertificatePassword = "stored"; });
  EXPECT_EQ(C->SSLOptions().CertificatePassword, "stored") << "an absent key keeps the stored value";
  EXPECT_FALSE(C->Compression().Enabled());
  EXPECT_FALSE(C->KeepAlive());
  EXPECT_EQ(C->SessionStore(), "") << "sessions live in the process unless a store is named";
  fs::remove(AppFolder.Path() + "/port.ini");
}
