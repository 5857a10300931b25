#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <vector>

#include "KXTestFolders.h"
#include "SkCustomHTTPServer.h"
#include "SkSSLOpenSSL.h"
#include "SkServingModel.h"
#include "SkTestClient.h"
#include "SkTestTLS.h"

namespace {

// An HTTP server on a kernel-chosen port of 127.0.0.1 whose connections are TLS, with a fresh
// certificate; every status line the TLS layer reports is kept.
struct TTLSServer {
  // Holds cert.pem, key.pem and any files a test adds; File builds paths inside it.
  TKXTempFolder Folder;
  // before the server: its connection threads may still report while it stops
  std::mutex LinesLock;   // guards Lines: connection threads report
  // CountLines reads it under LinesLock; some tests read it directly once the server is stopped.
  std::vector<std::string> Lines;
  TSkCustomHTTPServer Server;
  // Not owning: the handler is moved into Server in the constructor, and this pointer is used only
  // while Server holds it.
  TSkServerIOHandlerSSLOpenSSL* TLS = nullptr;
  // Zero until Start reads the bound port back.
  uint16_t Port = 0;

  // File names are set here, but the certificate and key are loaded only by Start. A test may
  // therefore delete, overwrite or replace the files, or change options through TLS, between
  // construction and Start.
  explicit TTLSServer(const TSkTestCertificate& ACert = {},
                      TSkServingModel AModel = TSkServingModel::ThreadPerConnection) {
    SkUseServingModel(Server, AModel);
    SkWriteTestCertificate(File("cert.pem"), File("key.pem"), ACert);
    auto H = std::make_unique<TSkServerIOHandlerSSLOpenSSL>();
    TLS = H.get();
    TLS->SSLOptions().CertFile = File("cert.pem");
    TLS->SSLOptions().KeyFile = File("key.pem");
    // Called from connection threads, hence the lock. The lambda captures this, so the object must
    // stay where it was built.
    TLS->OnStatusInfo = [this](const std::string& AMsg) {
      std::lock_guard Lock(LinesLock);
      Lines.push_back(AMsg);
    };
    Server.SetIOHandler(std::move(H));
    // A 500 ms read time-out lets BadClientsEndOnlyTheirOwnConnection expect a stalled handshake
    // to end well within its 3 s bound.
    Server.SetReadTimeOut(500);
    // Echoes the requested document, so a client can check that its request got through: GET /x
    // answers "hello /x".
    Server.OnCommandGet = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
      Resp.SetContentText("hello " + Req.Document());
    };
    TSkSocketHandle& B = Server.Bindings().Add();
    B.SetIP("127.0.0.1");
    // Port 0 lets the kernel pick a free port; Start reads the real one back.
    B.SetPort(0);
  }
  std::string File(const char* AName) const { return Folder.Path() + "/" + AName; }
  void Start() {
    Server.SetActive(true);
    // Read only after activation, because the binding gets its kernel-chosen port only once it
    // listens.
    Port = Server.Bindings()[0].Port();
  }
  size_t CountLines(const std::string& APrefix) {
    std::lock_guard Lock(LinesLock);
    size_t N = 0;
    // rfind from position 0 matches only at the start, so this counts the lines that begin with
    // APrefix; the bool adds 0 or 1.
    for (const std::string& L : Lines) N += L.rfind(APrefix, 0) == 0;
    return N;
  }
  // Makes one TLS request for /x. It is true only if the handshake finished and the echo came
  // back, which shows the listener still serves after a bad client or a start.
  bool ServesTLS() {
    const TSkTLSAnswer A = SkTLSRoundTrip(Port, "GET /x HTTP/1.0\r\n\r\n");
    return A.Handshake && A.Answer.find("hello /x") != std::string::npos;
  }
};

// Turns a failing start into its ESkTLSError message and a successful one into "started"; any
// other exception propagates.
std::string StartError(TTLSServer& AServer) {
  try {
    AServer.Start();
  } catch (const ESkTLSError& E) {
    return E.what();
  }
  return "started";
}

// Handshakes, reads and writes hold whether a connection waits on its own thread or in the loop.
class SkSSLOpenSSLServing : public ::testing::TestWithParam<TSkServingModel> {};

}  // namespace

// Runs every TEST_P of SkSSLOpenSSLServing once per model from SkServingModels, named by
// SkServingModelName.
INSTANTIATE_TEST_SUITE_P(Models, SkSSLOpenSSLServing, SkServingModels(), SkServingModelName);

TEST_P(SkSSLOpenSSLServing, OffersTLS12AndTLS13AndRefusesOlderVersions) {
  TTLSServer S({}, GetParam());
  S.Start();
  const struct {
    const char* Name;
    int Min, Max;
    const char* Version;   // empty: refused
  } Cases[] = {
      {"library default", 0, 0, "TLSv1.3"},
      {"TLS 1.3 only", TLS1_3_VERSION, TLS1_3_VERSION, "TLSv1.3"},
      {"TLS 1.2 only", TLS1_2_VERSION, TLS1_2_VERSION, "TLSv1.2"},
      {"TLS 1.1 only", TLS1_1_VERSION, TLS1_1_VERSION, ""},
      {"TLS 1.0 only", TLS1_VERSION, TLS1_VERSION, ""},
  };
  // Counts the refused handshakes, so the expected status lines can be split into successes and
  // failures after the loop.
  size_t Refused = 0;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Min and Max of 0 leave the client's version range to the library, and the first case expects
    // TLS 1.3 from that.
    const TSkTLSAnswer A = SkTLSRoundTrip(S.Port, "GET /v HTTP/1.0\r\n\r\n", Case.Min, Case.Max);
    // *Case.Version != 0 holds for a non-empty expected version, so an empty string marks a
    // version the server must refuse.
    EXPECT_EQ(A.Handshake, *Case.Version != 0) << A.Error;
    if (!A.Handshake) {
      ++Refused;
      continue;
    }
    EXPECT_EQ(A.Version, Case.Version);
    EXPECT_NE(A.Answer.find("hello /v"), std::string::npos) << A.Answer;
  }
  // one line per connection: the cipher and version, or the failure
  S.Server.SetActive(false);
  // With five cases and two refused, this expects three Cipher lines, two error lines and five
  // lines in all.
  EXPECT_EQ(S.CountLines("Cipher: name = "), std::size(Cases) - Refused);
  EXPECT_EQ(S.CountLines("SSL status: \"Error accepting connection with SSL. "), Refused);
  EXPECT_EQ(S.Lines.size(), std::size(Cases));
  for (const std::string& L : S.Lines)
    if (L.rfind("Cipher: ", 0) == 0) {
      EXPECT_NE(L.find("; description = "), std::string::npos) << L;
      // The cipher is not pinned; only its bit count must be 128 or 256.
      EXPECT_TRUE(L.find("; bits = 128; ") != std::string::npos || L.find("; bits = 256; ") != std::string::npos) << L;
      EXPECT_TRUE(L.find("; version = TLSv1.3; ") != std::string::npos ||
                  L.find("; version = TLSv1.2; ") != std::string::npos) << L;
    }
}

// A returning client resumes its session from the ticket it was given, without a full handshake.
TEST_P(SkSSLOpenSSLServing, AReturningClientResumesItsSession) {
  TTLSServer S({}, GetParam());
  S.Start();
  // Each version gets its own fresh Kept session, so a TLS 1.3 ticket is never offered on a TLS
  // 1.2 connection.
  for (int Version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
    SCOPED_TRACE(Version);
    TSkTLSClientSession Kept;
    // SkTLSRoundTrip fills Kept on this first trip and offers it again on the second.
    const TSkTLSAnswer First = SkTLSRoundTrip(S.Port, "GET /1 HTTP/1.0\r\n\r\n", Version, Version, &Kept);
    ASSERT_TRUE(First.Handshake) << First.Error;
    EXPECT_FALSE(First.Resumed);
    // Without a stored session the second trip could not resume, so the loop stops here.
    ASSERT_NE(Kept.Session, nullptr);
    const TSkTLSAnswer Again = SkTLSRoundTrip(S.Port, "GET /2 HTTP/1.0\r\n\r\n", Version, Version, &Kept);
    EXPECT_TRUE(Again.Resumed);
    EXPECT_NE(Again.Answer.find("hello /2"), std::string::npos) << Again.Answer;
  }
}

TEST_P(SkSSLOpenSSLServing, BadClientsEndOnlyTheirOwnConnection) {
  TTLSServer S({}, GetParam());
  S.Start();
  // A TLS record header announcing a ClientHello longer than what follows.
  const std::string Truncated("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  std::string Random;
  // Builds 4096 bytes from a fixed formula, so a failure repeats with the same input.
  for (int I = 0; I < 4096; ++I) Random += static_cast<char>((I * 7919 + 13) & 0xff);
  const struct {
    const char* Name;
    std::string Bytes;
    // When set, the client shuts down its sending side after the bytes, so the server sees the
    // stream end mid-handshake.
    bool HalfClose;
  } Cases[] = {
      {"plain HTTP", "GET / HTTP/1.0\r\n\r\n", false},
      {"truncated ClientHello, then nothing", Truncated, false},
      {"truncated ClientHello, then close", Truncated, true},
      {"random bytes", Random, false},
      {"connects and says nothing", "", false},
  };
  // a connection counts as opened (OnConnect) only once its handshake is done, and only such a
  // connection is counted out again
  std::atomic<int> Opened{0}, Closed{0};
  S.Server.OnConnect = [&](TSkContext&) { ++Opened; };
  S.Server.OnDisconnect = [&](TSkContext&) { ++Closed; };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Start = std::chrono::steady_clock::now();
    TSkTestClient C(S.Port);
    C.Send(Case.Bytes);
    if (Case.HalfClose) C.ShutdownSend();
    // Waits up to 5 s for the server to close; the elapsed-time check below expects this to happen
    // much sooner.
    const std::string Answer = C.ReadAll(5000);
    // the read time-out (500 ms) bounds a stalled handshake like a request head
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
    EXPECT_TRUE(C.ClosedByPeer());
    // A plain-text HTTP answer would mean the connection was served without TLS.
    EXPECT_EQ(Answer.find("HTTP/1."), std::string::npos) << "answered in plain text";
    // A sound TLS request follows each bad client, proving that only the bad connection ended.
    // This also puts exactly one successful handshake after each case.
    EXPECT_TRUE(S.ServesTLS());
  }
  S.Server.SetActive(false);
  // Each of the five bad clients leaves one SSL status line, and each of the five interleaved
  // sound requests leaves one Cipher line.
  EXPECT_EQ(S.CountLines("SSL status: "), std::size(Cases));
  EXPECT_EQ(S.CountLines("Cipher: "), std::size(Cases));
  EXPECT_EQ(Opened.load(), static_cast<int>(std::size(Cases)));   // the sound ones in between
  // Every connection that reached OnConnect must also have reached OnDisconnect by the time
  // SetActive(false) returns.
  EXPECT_EQ(Closed.load(), Opened.load());
}

TEST(SkSSLOpenSSL, StartFailsWithTheMessageOfWhatIsWrongWithTheFiles) {
  const std::string Garbage = "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  const struct {
    const char* Name;
    TSkTestCertificate Cert;
    // Runs on the constructed server before Start, to break or replace files or to set options on
    // the handler.
    std::function<void(TTLSServer&)> Arrange;
    std::string Expected;   // the start of the message; "started" when the start succeeds
  } Cases[] = {
      {"sound files", {}, [](TTLSServer&) {}, "started"},
      {"certificate missing", {}, [](TTLSServer& S) { std::remove(S.File("cert.pem").c_str()); },
       "Could not load certificate.\r\nerror:"},
      {"certificate unreadable", {},
       [&](TTLSServer& S) { std::ofstream(S.File("cert.pem")) << Garbage; }, "Could not load certificate.\r\nerror:"},
      {"certificate expired", {"", -7200, -3600}, [](TTLSServer&) {},
       "Could not load certificate.\r\ncertificate has expired"},
      {"certificate not yet valid", {"", 3600, 7200}, [](TTLSServer&) {},
       "Could not load certificate.\r\ncertificate is not yet valid"},
      {"key missing", {}, [](TTLSServer& S) { std::remove(S.File("key.pem").c_str()); },
       "Could not load key, check password.\r\nerror:"},
      {"key of another certificate", {},
       [](TTLSServer& S) { SkWriteTestCertificate(S.File("other.pem"), S.File("key.pem")); },
       "Could not load key, check password.\r\nerror:"},
      {"encrypted key, right password", {"s3cret"},
       [](TTLSServer& S) { S.TLS->OnGetPassword = [](std::string& P) { P = "s3cret"; }; }, "started"},
      {"encrypted key, wrong password", {"s3cret"},
       [](TTLSServer& S) { S.TLS->OnGetPassword = [](std::string& P) { P = "guess"; }; },
       "Could not load key, check password.\r\nerror:"},
      {"encrypted key, no password", {"s3cret"}, [](TTLSServer&) {}, "Could not load key, check password.\r\nerror:"},
      {"root file missing", {}, [](TTLSServer& S) { S.TLS->SSLOptions().RootCertFile = S.File("root.pem"); },
       "Could not load root certificate.\r\nerror:"},
      {"root file is the certificate", {},
       [](TTLSServer& S) { S.TLS->SSLOptions().RootCertFile = S.File("cert.pem"); }, "started"},
      {"cipher list the library rejects", {}, [](TTLSServer& S) { S.TLS->SSLOptions().CipherList = "NONE-SUCH"; },
       "SetCipher failed.\r\nerror:"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh server per case, so files and options from one case never reach the next.
    TTLSServer S(Case.Cert);
    Case.Arrange(S);
    const std::string Got = StartError(S);
    // Only a prefix is compared, since the text after it comes from the library.
    EXPECT_EQ(Got.substr(0, Case.Expected.size()), Case.Expected) << Got;
    EXPECT_EQ(S.Server.Active(), Case.Expected == "started");
    if (S.Server.Active()) {
      EXPECT_TRUE(S.ServesTLS());
    }
    // a failed start leaves nothing behind: the listener can start again once the files are sound
    EXPECT_EQ(S.TLS->Context() != nullptr, S.Server.Active());
  }
}

TEST(SkSSLOpenSSL, EveryShippedVersionSettingOffersTLS12AndNewerOnly) {
  // Each of these method settings must still give a context whose minimum version is TLS 1.2.
  for (TSkSSLVersion V : {sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1}) {
    SCOPED_TRACE(static_cast<int>(V));
    TTLSServer S;
    S.TLS->SSLOptions().Method = V;
    S.Start();
    // Checked on the OpenSSL context itself, not only through a handshake.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(S.TLS->Context()->Handle()), TLS1_2_VERSION);
    EXPECT_EQ(SkTLSRoundTrip(S.Port, "GET / HTTP/1.0\r\n\r\n").Version, "TLSv1.3");
    // The request is empty because only the handshake outcome matters here.
    EXPECT_FALSE(SkTLSRoundTrip(S.Port, "", TLS1_1_VERSION, TLS1_1_VERSION).Handshake);
  }
  TTLSServer Unknown;
  // A value outside the listed settings must make Start fail with the handler's method error.
  Unknown.TLS->SSLOptions().Method = static_cast<TSkSSLVersion>(9);
  EXPECT_EQ(StartError(Unknown), "Error geting SSL method.");
}

TEST_P(SkSSLOpenSSLServing, AConnectionTheHookKeepsPlainIsServedWithoutTLS) {
  TTLSServer S({}, GetParam());
  std::vector<uint16_t> Asked;
  // Returning false keeps the connection plain. The hook is asked once for the one connection,
  // with the listening port.
  S.Server.OnQuerySSLPort = [&](uint16_t APort) {
    Asked.push_back(APort);
    return false;
  };
  S.Start();
  // SkRoundTrip speaks plain HTTP, so this answer proves no TLS handshake was required.
  EXPECT_NE(SkRoundTrip(S.Port, "GET /plain HTTP/1.0\r\n\r\n").find("hello /plain"), std::string::npos);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], S.Port);
}

TEST_P(SkSSLOpenSSLServing, ALargeBodyTravelsBothWaysAndAStopEndsLiveConnections) {
  TTLSServer S({}, GetParam());
  S.Server.OnCommandGet = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    // Answers with twice the body's length: a 300000-byte body in gives a 600000-byte body out,
    // far more than one TLS record holds.
    Resp.SetContentText(std::string(Req.PostStream().size() * 2, 'b'));
  };
  S.Start();
  const std::string Body(300000, 'a');
  const TSkTLSAnswer A = SkTLSRoundTrip(
      S.Port, "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body);
  ASSERT_TRUE(A.Handshake) << A.Error;
  EXPECT_NE(A.Answer.find("Content-Length: 600000\r\n"), std::string::npos);
  // Measures the body as everything after the blank line that ends the head: the answer size minus
  // the offset of CR LF CR LF minus its 4 bytes.
  EXPECT_EQ(A.Answer.size() - A.Answer.find("\r\n\r\n") - 4, 600000u);

  TSkTestClient Idle(S.Port);   // mid-handshake when the server stops
  // Stopping must also end the idle connection: afterwards no context remains and the handler has
  // released its TLS context.
  S.Server.SetActive(false);
  EXPECT_EQ(S.Server.ContextCount(), 0);
  EXPECT_EQ(S.TLS->Context(), nullptr);
}
