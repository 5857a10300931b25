/*
 * Server-side TLS over OpenSSL: a library context built from options, a per-connection TLS session
 * over a custom non-blocking socket BIO, and the IO handlers that use them.
 * TSkServerIOHandlerSSLOpenSSL::Init builds one context per listener, and MakeClientIOHandler
 * gives each accepted connection a handler in pass-through that shares that handler's options,
 * context and hooks. The handshake runs either all at once in TSkSSLSocket::Accept, polling under
 * one deadline, or one move at a time through ContinueTLS and AcceptStep for a caller that does
 * its own waiting. Once the handshake is done, Recv and Send retry the library's calls, polling
 * whenever it wants the socket readable or writable. The status, password and verify hooks are
 * reached through process-wide locks, one per kind.
 */
#include "SkSSLOpenSSL.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// Failure texts; kReadTimedOut is also ErrorKindText's want-read text and the message of
// ESkReadTimedOut raised by ReadFromSource.
const char kCouldNotLoad[] = "Could not load SSL library.";
const char kModeNotSet[] = "Mode has not been set.";
const char kErrorGettingMethod[] = "Error geting SSL method.";
const char kErrorCreatingContext[] = "Error creating SSL context.";
const char kCouldNotLoadRoot[] = "Could not load root certificate.";
const char kCouldNotLoadCert[] = "Could not load certificate.";
const char kCouldNotLoadKey[] = "Could not load key, check password.";
const char kSetCipherFailed[] = "SetCipher failed.";
const char kErrorBinding[] = "Error binding data to SSL socket.";
const char kErrorAccepting[] = "Error accepting connection with SSL.";
const char kEOFViolation[] = "EOF was observed that violates the protocol";
const char kContextExists[] = "The TLS context of this listener already exists.";
const char kReadTimedOut[] = "Read timed out.";

// TLS 1.2 suites with forward secrecy and authenticated encryption only; TLS 1.3 keeps the
// library's own (all of them sound).
const char kDefaultCipherList[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";

// One hook call at a time per kind, whichever handler it goes to.
std::mutex GStatusLock;
std::mutex GPasswordLock;
std::mutex GVerifyLock;

// Takes the oldest queued code and its text, then empties the thread's error queue so a later
// ERR_peek_error starts from nothing.
std::string LastLibraryError(unsigned long& ACode) {
  ACode = ERR_get_error();
  char Buf[256] = {};
  ERR_error_string_n(ACode, Buf, sizeof Buf);
  ERR_clear_error();
  return Buf;
}

// The library's text follows after CRLF; FailHandshake folds that CRLF into a space when it makes
// a status line.
[[noreturn]] void RaiseCryptoError(const char* AMessage) {
  unsigned long Code = 0;
  const std::string Text = LastLibraryError(Code);
  throw ESkTLSCryptoError(std::string(AMessage) + "\r\n" + Text, Code);
}

// Want-read and want-write read as time-outs because HandshakeTimedOut uses those kinds when a
// handshake's wait ran out.
const char* ErrorKindText(int AKind) {
  switch (AKind) {
    case SSL_ERROR_NONE: return "no error";
    case SSL_ERROR_ZERO_RETURN: return "the peer closed the TLS session";
    case SSL_ERROR_WANT_READ: return kReadTimedOut;
    case SSL_ERROR_WANT_WRITE: return "write timed out";
    case SSL_ERROR_WANT_CONNECT: return "connect not complete";
    case SSL_ERROR_WANT_ACCEPT: return "accept not complete";
    case SSL_ERROR_WANT_X509_LOOKUP: return "certificate look-up not complete";
    default: return "unknown TLS error";
  }
}

// ---- the socket BIO ----
// Sends never raise SIGPIPE and reads and writes never block: the library reports "want read"
// or "want write" and TSkSSLSocket waits with poll, under its own time limit.

int SocketOf(BIO* B) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(B))); }

// EINTR counts as would-block, so an interrupted call is retried through the retry flag instead of
// failing the session.
bool WouldBlock(int AErr) { return AErr == EAGAIN || AErr == EWOULDBLOCK || AErr == EINTR; }

// Retry flags are cleared first, so flags left by an earlier call cannot make a real failure look
// retryable; on failure -1 is returned with errno untouched, which Recv, Send and RaiseCallError
// save.
int BioWrite(BIO* B, const char* AData, int ALen) {
  BIO_clear_retry_flags(B);
  const ssize_t N = ::send(SocketOf(B), AData, static_cast<size_t>(ALen), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (N < 0 && WouldBlock(errno)) BIO_set_retry_write(B);
  return static_cast<int>(N);
}

// A recv result of 0, the peer's close, passes through with no retry flag, so the library sees end
// of stream.
int BioRead(BIO* B, char* AData, int ALen) {
  BIO_clear_retry_flags(B);
  const ssize_t N = ::recv(SocketOf(B), AData, static_cast<size_t>(ALen), MSG_DONTWAIT);
  if (N < 0 && WouldBlock(errno)) BIO_set_retry_read(B);
  return static_cast<int>(N);
}

int BioPuts(BIO* B, const char* AText) { return BioWrite(B, AText, static_cast<int>(std::strlen(AText))); }

// Nothing is buffered here, so a flush succeeds at once; every other control answers 0.
long BioCtrl(BIO*, int ACmd, long, void*) { return ACmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Marks the BIO ready at creation; its data, the descriptor, is attached afterwards by Start.
int BioCreate(BIO* B) {
  BIO_set_init(B, 1);
  return 1;
}

// The method table is made once through the function-local static, under a new BIO type index
// combined with the source/sink flag.
BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* const M = [] {
    BIO_METHOD* R = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Sk socket");
    BIO_meth_set_write(R, BioWrite);
    BIO_meth_set_read(R, BioRead);
    BIO_meth_set_puts(R, BioPuts);
    BIO_meth_set_ctrl(R, BioCtrl);
    BIO_meth_set_create(R, BioCreate);
    return R;
  }();
  return M;
}

// Waits for the socket to be readable (or writable); false when ATimeOutMs passed first.
bool WaitSocket(int ASocket, bool AForWrite, int ATimeOutMs) {
  // A poll result above 0 counts as ready even for POLLERR or POLLHUP, so a broken socket returns
  // true and the next library call reports the error; a poll failure other than EINTR raises the
  // socket error.
  pollfd P{ASocket, static_cast<short>(AForWrite ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int R = ::poll(&P, 1, ATimeOutMs);
    if (R >= 0) return R > 0;
    if (errno != EINTR) throw ESkSocketError(errno);
  }
}

// Milliseconds left until ADeadline; -1 stays "no limit".
int MsLeft(std::chrono::steady_clock::time_point ADeadline, int ATimeOutMs) {
  // With a 5000 ms limit and 1200 ms left this gives 1200; past the deadline it gives 0, so poll
  // returns at once; a negative limit gives -1, an unbounded poll.
  if (ATimeOutMs < 0) return -1;
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now());
  return Left.count() > 0 ? static_cast<int>(Left.count()) : 0;
}

// Used only when LoadCert failed with an empty error queue; the expiry test comes first, and a
// null certificate gets the generic text.
const char* ValidityProblem(const X509* ACert) {
  if (ACert && X509_cmp_current_time(X509_get0_notAfter(ACert)) < 0) return "certificate has expired";
  if (ACert && X509_cmp_current_time(X509_get0_notBefore(ACert)) > 0) return "certificate is not yet valid";
  return "certificate is not usable";
}

// ---- callbacks ----

int PasswordCallback(char* ABuffer, int ASize, int, void* AUserData) {
  // The buffer is zeroed and at most ASize-1 bytes are copied, keeping a terminating zero: with
  // ASize 8 and a 10-character password, 7 bytes are copied and 7 is returned.
  auto* Context = static_cast<TSkSSLContext*>(AUserData);
  const std::string Password = Context && Context->Parent() ? Context->Parent()->DoGetPassword() : std::string();
  std::memset(ABuffer, 0, static_cast<size_t>(ASize));
  const size_t N = std::min(Password.size(), static_cast<size_t>(ASize > 0 ? ASize - 1 : 0));
  std::memcpy(ABuffer, Password.data(), N);
  return static_cast<int>(N);
}

int VerifyCallback(int AOk, X509_STORE_CTX* AStore) {
  // Reaches the TSkSSLSocket through the SSL stored in the store context and the app data set in
  // Start; without a socket, context or parent, the library's own verdict stands.
  SSL* Connection = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(AStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* Socket = Connection ? static_cast<TSkSSLSocket*>(SSL_get_app_data(Connection)) : nullptr;
  if (!Socket || !Socket->Context() || !Socket->Context()->Parent()) return AOk;
  return Socket->Context()->Parent()->DoVerifyPeer(X509_STORE_CTX_get_current_cert(AStore), AOk != 0,
                                                   X509_STORE_CTX_get_error_depth(AStore))
             ? 1
             : 0;
}

}  // namespace

// ---- hooks ----

void TSkSSLHooks::DoStatusInfo(const std::string& AMessage) {
  // Each lock is shared by every handler in the process, so a hook is never entered by two
  // connections at once.
  std::lock_guard Lock(GStatusLock);
  if (OnStatusInfo) OnStatusInfo(AMessage);
}

std::string TSkSSLHooks::DoGetPassword() {
  std::lock_guard Lock(GPasswordLock);
  std::string Password;
  if (OnGetPassword) OnGetPassword(Password);
  return Password;
}

bool TSkSSLHooks::DoVerifyPeer(x509_st* ACertificate, bool AOk, int ADepth) {
  std::lock_guard Lock(GVerifyLock);
  // Without a hook every certificate is accepted whatever AOk says; VerifyCallback is only
  // installed when the hook was set at context creation.
  return OnVerifyPeer ? OnVerifyPeer(ACertificate, AOk, ADepth) : true;
}

// The static runs the initialisation once, also across threads; a failure is kept, so every later
// call raises again without retrying.
void SkLoadTLSLibrary() {
  // Linked, so loading is initialising; the library has its own locks since version 1.1.
  static const bool Loaded = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
  if (!Loaded) throw ESkTLSLoadError(kCouldNotLoad);
}

// ---- context ----

TSkSSLContext::TSkSSLContext(TSkSSLHooks* AParent) : FParent(AParent) { SkLoadTLSLibrary(); }

TSkSSLContext::~TSkSSLContext() { FreeContext(); }

// Nulls the pointer so a second call, for example from the destructor after a failed InitContext,
// frees nothing twice.
void TSkSSLContext::FreeContext() {
  if (FContext) SSL_CTX_free(FContext);
  FContext = nullptr;
}

// Any earlier context is freed, so calling this again rebuilds from the current Options; an
// unassigned Mode is filled in and written back into Options. Every accepted Method value gets a
// version-flexible method, bounded below by TLS 1.2 in SetUpContext. If set-up fails the context
// is freed, so Handle() is null and Start raises.
void TSkSSLContext::InitContext(TSkSSLCtxMode ACtxMode) {
  FreeContext();
  FCtxMode = ACtxMode;
  if (Options.Mode == sslmUnassigned) Options.Mode = ACtxMode == sslCtxServer ? sslmServer : sslmClient;
  if (Options.Method < sslvSSLv2 || Options.Method > sslvTLSv1) throw ESkTLSError(kErrorGettingMethod);
  const SSL_METHOD* Method = nullptr;
  switch (Options.Mode) {
    case sslmUnassigned: throw ESkTLSError(kModeNotSet);
    case sslmClient: Method = TLS_client_method(); break;
    case sslmServer: Method = TLS_server_method(); break;
    case sslmBoth: Method = TLS_method(); break;
  }
  if (!Method) throw ESkTLSError(kErrorGettingMethod);
  // Clears leftovers so errors reported during set-up come from this context alone.
  ERR_clear_error();
  FContext = SSL_CTX_new(Method);
  if (!FContext) throw ESkTLSError(kErrorCreatingContext);
  try {
    SetUpContext();
  } catch (...) {
    FreeContext();
    throw;
  }
}

void TSkSSLContext::SetUpContext() {
  // The password callback and its userdata are set before LoadFiles because loading an encrypted
  // key calls it, and the callback reaches the hooks through this.
  SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
  // a peer that closes without the TLS close notice is an ordinary close here, as for a plain socket
  SSL_CTX_set_options(FContext, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF);
  // a connection waiting between requests holds no record buffers (two of 16 KB and more)
  SSL_CTX_set_mode(FContext, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  // a returning client resumes its session from a ticket and skips the full handshake
  SSL_CTX_clear_options(FContext, SSL_OP_NO_TICKET);
  // The server session cache lets a client resume by session ID as well as by ticket.
  SSL_CTX_set_session_cache_mode(FContext, SSL_SESS_CACHE_SERVER);
  SSL_CTX_set_default_passwd_cb(FContext, PasswordCallback);
  SSL_CTX_set_default_passwd_cb_userdata(FContext, this);
  SSL_CTX_set_default_verify_paths(FContext);
  LoadFiles();
  // An empty CipherList selects kDefaultCipherList; the conditional yields a temporary string
  // bound to the reference, which lives to the end of the function.
  const std::string& Ciphers = Options.CipherList.empty() ? std::string(kDefaultCipherList) : Options.CipherList;
  if (SSL_CTX_set_cipher_list(FContext, Ciphers.c_str()) <= 0) RaiseCryptoError(kSetCipherFailed);
  // A VerifyMode of 0 leaves the library's default verify settings and installs no callback.
  if (Options.VerifyMode != 0) {
    SSL_CTX_set_verify(FContext, static_cast<int>(Options.VerifyMode), VerifyOn ? VerifyCallback : nullptr);
    SSL_CTX_set_verify_depth(FContext, Options.VerifyDepth);
  }
  // Servers that resume sessions need a session ID context; the bytes of SessionId serve as it.
  if (FCtxMode == sslCtxServer)
    SSL_CTX_set_session_id_context(FContext, reinterpret_cast<const unsigned char*>(&SessionId), sizeof SessionId);
  if (!Options.RootCertFile.empty())
    SSL_CTX_set_client_CA_list(FContext, SSL_load_client_CA_file(Options.RootCertFile.c_str()));
}

// Order matters: the key is checked against the certificate loaded just before it. A certificate
// failure with an empty error queue means the file loaded but LoadCert's date check failed.
void TSkSSLContext::LoadFiles() {
  if (!Options.RootCertFile.empty() && !LoadRootCert()) RaiseCryptoError(kCouldNotLoadRoot);
  if (!Options.CertFile.empty() && !LoadCert()) {
    if (ERR_peek_error() != 0) RaiseCryptoError(kCouldNotLoadCert);
    // read, but outside its validity: the library queues nothing for that
    throw ESkTLSCryptoError(std::string(kCouldNotLoadCert) + "\r\n" + ValidityProblem(SSL_CTX_get0_certificate(FContext)), 0);
  }
  if (!Options.KeyFile.empty() && !LoadKey()) RaiseCryptoError(kCouldNotLoadKey);
}

bool TSkSSLContext::LoadRootCert() {
  return SSL_CTX_load_verify_locations(FContext, Options.RootCertFile.c_str(), nullptr) > 0;
}

// False for two reasons: the file failed (the library queues an error) or the leaf certificate is
// outside its validity dates (nothing queued).
bool TSkSSLContext::LoadCert() {
  // the chain form: intermediate certificates after the server's own in cert.pem are sent too
  if (SSL_CTX_use_certificate_chain_file(FContext, Options.CertFile.c_str()) <= 0) return false;
  const X509* Cert = SSL_CTX_get0_certificate(FContext);
  return Cert && X509_cmp_current_time(X509_get0_notAfter(Cert)) >= 0 &&
         X509_cmp_current_time(X509_get0_notBefore(Cert)) <= 0;
}

// Loading alone is not enough; the key must also match the certificate already in the context.
bool TSkSSLContext::LoadKey() {
  return SSL_CTX_use_PrivateKey_file(FContext, Options.KeyFile.c_str(), SSL_FILETYPE_PEM) >= 1 &&
         SSL_CTX_check_private_key(FContext) > 0;
}

// ---- TLS socket ----

TSkSSLSocket::TSkSSLSocket(TSkSSLHooks* AParent) : FParent(AParent) {}

// The error queue is per thread, so it is cleared on both sides to keep this session's errors out
// of whatever the thread checks next; the shutdown result is not checked.
TSkSSLSocket::~TSkSSLSocket() {
  if (!FSSL) return;
  ERR_clear_error();
  if (FSound) SSL_shutdown(FSSL);   // one try; a peer that does not read it loses nothing
  SSL_free(FSSL);
  ERR_clear_error();
}

// With 3000 ms and 1000 ms spent in earlier moves, the next poll gets 2000 ms; a poll error fails
// the handshake with its status line and a poll that runs out raises through HandshakeTimedOut.
void TSkSSLSocket::Accept(int ASocket, int ATimeOutMs) {
  // the whole handshake shares one time limit: a client that trickles bytes cannot stretch it
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeOutMs);
  for (TSkIOWait Need; (Need = AcceptStep(ASocket)) != TSkIOWait::None;) {
    bool Ready = false;
    try {
      Ready = WaitSocket(ASocket, Need == TSkIOWait::Output, MsLeft(Deadline, ATimeOutMs));
    } catch (const std::exception& E) {
      FailHandshake(E);
    }
    if (!Ready) HandshakeTimedOut(Need);
  }
}

// Run lazily by the first AcceptStep; the descriptor is stored as the BIO's data pointer and the
// one BIO serves both directions, while the app data lets VerifyCallback find this socket.
void TSkSSLSocket::Start(int ASocket) {
  FSocket = ASocket;
  ERR_clear_error();
  if (!FSSLContext || !FSSLContext->Handle()) throw ESkTLSError(kErrorCreatingContext);
  FSSL = SSL_new(FSSLContext->Handle());
  // no TLS session, no service: the connection ends here
  if (!FSSL) RaiseCryptoError(kErrorAccepting);
  if (SSL_set_app_data(FSSL, this) <= 0) throw ESkTLSCallError(kErrorBinding, 0, 0);
  BIO* Bio = BIO_new(SocketBioMethod());
  if (!Bio) RaiseCryptoError(kErrorAccepting);
  BIO_set_data(Bio, reinterpret_cast<void*>(static_cast<intptr_t>(ASocket)));
  SSL_set_bio(FSSL, Bio, Bio);
}

// One SSL_accept per call; want-read or want-write goes back to the caller to wait on, and any
// other result goes through RaiseCallError into FailHandshake. Success marks the session sound and
// sends one cipher line.
TSkIOWait TSkSSLSocket::AcceptStep(int ASocket) {
  try {
    if (!FSSL) Start(ASocket);
    ERR_clear_error();
    const int R = SSL_accept(FSSL);
    if (R != 1) {
      const int Kind = SSL_get_error(FSSL, R);
      if (Kind == SSL_ERROR_WANT_READ) return TSkIOWait::Input;
      if (Kind == SSL_ERROR_WANT_WRITE) return TSkIOWait::Output;
      RaiseCallError(kErrorAccepting, R);
    }
  } catch (const std::exception& E) {
    FailHandshake(E);
  }
  FSound = true;
  if (FParent) FParent->DoStatusInfo(CipherStatus());
  return TSkIOWait::None;
}

// Throws and catches at once so that FailHandshake runs inside a handler and its bare throw
// rethrows this error; the return code is -1.
void TSkSSLSocket::HandshakeTimedOut(TSkIOWait AWaiting) {
  const int Kind = AWaiting == TSkIOWait::Output ? SSL_ERROR_WANT_WRITE : SSL_ERROR_WANT_READ;
  try {
    throw ESkTLSCallError(std::string(kErrorAccepting) + "\r\n" + ErrorKindText(Kind), Kind, -1);
  } catch (const std::exception& E) {
    FailHandshake(E);
  }
}

// One status line for the failed handshake, then the failure goes on to the caller as it is.
// Called from a handler of AError.
void TSkSSLSocket::FailHandshake(const std::exception& AError) {
  // Not sound, so the destructor sends no close notice. A reason like "Error accepting connection
  // with SSL.\r\nwrite timed out" becomes one line with a space in place of CRLF.
  FSound = false;
  std::string Reason = AError.what();
  for (size_t P; (P = Reason.find("\r\n")) != std::string::npos;) Reason.replace(P, 2, " ");
  if (FParent) FParent->DoStatusInfo("SSL status: \"" + Reason + "\"");
  throw;
}

// Called only after a completed handshake, so a cipher is present; the description's trailing
// newline and spaces are cut so the line ends with "; ".
std::string TSkSSLSocket::CipherStatus() const {
  const SSL_CIPHER* Cipher = SSL_get_current_cipher(FSSL);
  char Description[256] = {};
  SSL_CIPHER_description(Cipher, Description, sizeof Description);
  std::string D = Description;
  while (!D.empty() && (D.back() == '\n' || D.back() == ' ')) D.pop_back();
  // the negotiated protocol, not the cipher's first version: that is what the operator asks about
  return "Cipher: name = " + CipherName() + "; " + "description = " + D + "; " +
         "bits = " + std::to_string(SSL_CIPHER_get_bits(Cipher, nullptr)) + "; " + "version = " + ProtocolVersion() +
         "; ";
}

// errno is saved before any library call can change it. A queued library error raises a crypto
// error; a syscall failure with result 0 or errno 0 is reported as a protocol-violating EOF,
// otherwise as the socket error; other kinds get ErrorKindText.
void TSkSSLSocket::RaiseCallError(const char* AMessage, int AResult) {
  const int SavedErrno = errno;
  const int Kind = SSL_get_error(FSSL, AResult);
  FSound = false;
  if (Kind == SSL_ERROR_SSL || (Kind == SSL_ERROR_SYSCALL && ERR_peek_error() != 0)) RaiseCryptoError(AMessage);
  if (Kind == SSL_ERROR_SYSCALL) {
    if (AResult == 0 || SavedErrno == 0)
      throw ESkTLSCallError(std::string(AMessage) + "\r\n" + kEOFViolation, Kind, AResult);
    throw ESkSocketError(SavedErrno);
  }
  throw ESkTLSCallError(std::string(AMessage) + "\r\n" + ErrorKindText(Kind), Kind, AResult);
}

// A limit of 0 or less gives a deadline of now; then MsLeft gives 0 for 0, so Recv returns -1
// without polling, and -1 for a negative limit, so the poll is unbounded.
int TSkSSLSocket::Recv(char* ABuffer, size_t ASize, int ATimeOutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ATimeOutMs, 0));
  for (;;) {
    ERR_clear_error();
    // SSL_read takes an int length, so large buffers are read in pieces of at most INT32_MAX
    // bytes.
    const int R = SSL_read(FSSL, ABuffer, static_cast<int>(std::min<size_t>(ASize, INT32_MAX)));
    if (R > 0) return R;
    const int SavedErrno = errno;
    const int Kind = SSL_get_error(FSSL, R);
    if (Kind == SSL_ERROR_ZERO_RETURN) return 0;
    if (Kind == SSL_ERROR_WANT_READ) {
      const int Left = MsLeft(Deadline, ATimeOutMs);
      // Left is checked first, so a spent or zero budget never reaches poll.
      if (Left == 0 || !WaitSocket(FSocket, false, Left)) return -1;
      continue;
    }
    if (Kind == SSL_ERROR_WANT_WRITE) {   // a reply the protocol owes the peer (a key update)
      if (!WaitSocket(FSocket, true, FWriteTimeOutMs > 0 ? FWriteTimeOutMs : -1)) throw ESkSocketError(EAGAIN);
      continue;
    }
    FSound = false;
    ERR_clear_error();
    // A syscall failure with result 0 is the peer closing without a close notice, treated as an
    // ordinary close.
    if (Kind == SSL_ERROR_SYSCALL && R == 0) return 0;
    // a broken TLS stream ends the connection as a reset plain one does
    throw ESkSocketError(Kind == SSL_ERROR_SYSCALL && SavedErrno != 0 ? SavedErrno : ECONNRESET);
  }
}

// After a wait the write is retried with the same pointer and length, since Sent has not moved, as
// the library needs for a write it left pending; a wait that runs out raises EAGAIN and any other
// failure raises errno or EPIPE.
void TSkSSLSocket::Send(std::string_view ABytes) {
  size_t Sent = 0;
  while (Sent < ABytes.size()) {
    ERR_clear_error();
    const int R = SSL_write(FSSL, ABytes.data() + Sent, static_cast<int>(std::min<size_t>(ABytes.size() - Sent, INT32_MAX)));
    if (R > 0) {
      Sent += static_cast<size_t>(R);
      continue;
    }
    const int SavedErrno = errno;
    const int Kind = SSL_get_error(FSSL, R);
    if (Kind == SSL_ERROR_WANT_READ || Kind == SSL_ERROR_WANT_WRITE) {
      // as a plain send: bounded by the write time-out; stopping the server shuts the socket and ends the wait
      if (!WaitSocket(FSocket, Kind == SSL_ERROR_WANT_WRITE, FWriteTimeOutMs > 0 ? FWriteTimeOutMs : -1)) {
        FSound = false;
        throw ESkSocketError(EAGAIN);
      }
      continue;
    }
    FSound = false;
    ERR_clear_error();
    throw ESkSocketError(Kind == SSL_ERROR_SYSCALL && SavedErrno != 0 ? SavedErrno : EPIPE);
  }
}

// SSL_pending counts decrypted bytes, SSL_has_pending also unprocessed record bytes; either means
// a read can go on without the socket becoming readable.
bool TSkSSLSocket::Pending() const { return FSSL && (SSL_pending(FSSL) > 0 || SSL_has_pending(FSSL) == 1); }

std::string TSkSSLSocket::CipherName() const {
  const SSL_CIPHER* Cipher = FSSL ? SSL_get_current_cipher(FSSL) : nullptr;
  return Cipher ? SSL_CIPHER_get_name(Cipher) : "";
}

std::string TSkSSLSocket::ProtocolVersion() const { return FSSL ? SSL_get_version(FSSL) : ""; }

// Two upper-case hex digits per byte, so the byte 0x3A gives "3A"; empty without a session.
std::string TSkSSLSocket::GetSessionIDAsString() const {
  const SSL_SESSION* Session = FSSL ? SSL_get_session(FSSL) : nullptr;
  if (!Session) return {};
  unsigned int Len = 0;
  const unsigned char* Id = SSL_SESSION_get_id(Session, &Len);
  static const char kHex[] = "0123456789ABCDEF";
  std::string R;
  for (unsigned int I = 0; I < Len; ++I) {
    R += kHex[Id[I] >> 4];
    R += kHex[Id[I] & 15];
  }
  return R;
}

// ---- connection handler ----

TSkSSLIOHandlerSocketOpenSSL::TSkSSLIOHandlerSocketOpenSSL() = default;

// The TLS socket goes first so its close notice is written while the descriptor is still open.
TSkSSLIOHandlerSocketOpenSSL::~TSkSSLIOHandlerSocketOpenSSL() {
  FSSLSocket.reset();   // the close notice goes out before the socket closes
  FreeOwnContext();
}

// A peer's context belongs to the listener and is kept; only a context this handler built is
// freed.
void TSkSSLIOHandlerSocketOpenSSL::FreeOwnContext() {
  if (FIsPeer) return;
  FOwnContext.reset();
  FSSLContext = nullptr;
}

// Only leaving pass-through on a connected socket runs the handshake; if it raises, FPassThrough
// stays true.
void TSkSSLIOHandlerSocketOpenSSL::SetPassThrough(bool AValue) {
  if (FPassThrough && !AValue && Connected()) {
    if (!FSSLContext) throw ESkTLSLoadError(kCouldNotLoad);
    BeginTLS();
  }
  FPassThrough = AValue;
}

// Reuses the TLS socket MakeClientIOHandler supplied, or makes one whose status goes to this
// handler; context and write time-out are set again on each call.
void TSkSSLIOHandlerSocketOpenSSL::PrepareTLS() {
  // The library writes whole records (a handshake flight at once); with Nagle's algorithm the
  // second of two records, such as a header and its body, waits for the peer's delayed ACK.
  SetUseNagle(false);
  if (!FSSLSocket) FSSLSocket = std::make_unique<TSkSSLSocket>(this);
  FSSLSocket->SetContext(FSSLContext);
  FSSLSocket->SetWriteTimeOut(Binding().SendTimeOut());
}

// The blocking path: the whole handshake runs here before FPassThrough turns off.
void TSkSSLIOHandlerSocketOpenSSL::BeginTLS() {
  PrepareTLS();
  // the handshake is bound by the read time-out, as a request head is
  FSSLSocket->Accept(Binding().Handle(), ReadTimeOut());
  FPassThrough = false;
}

// The stepwise path for a caller that waits on its own: it waits for the returned direction and
// calls again, with ATimedOut set when its deadline passed, which raises before another move.
// FHandshakeWait is None only before the first move, so PrepareTLS runs once; None is returned at
// once after pass-through ends.
TSkIOWait TSkSSLIOHandlerSocketOpenSSL::ContinueTLS(bool ATimedOut) {
  if (!FPassThrough) return TSkIOWait::None;
  if (!Connected()) throw ESkNotConnected("Not Connected");
  if (!FSSLContext) throw ESkTLSLoadError(kCouldNotLoad);
  if (FHandshakeWait == TSkIOWait::None) PrepareTLS();   // the first move
  if (ATimedOut) FSSLSocket->HandshakeTimedOut(FHandshakeWait);
  FHandshakeWait = FSSLSocket->AcceptStep(Binding().Handle());
  if (FHandshakeWait == TSkIOWait::None) FPassThrough = false;
  return FHandshakeWait;
}

// A failed start closes the connection before the error goes on, so no half-started connection is
// left open.
void TSkSSLIOHandlerSocketOpenSSL::AfterAccept() {
  TSkSSLIOHandlerSocketBase::AfterAccept();
  try {
    StartSSL();
  } catch (...) {
    Close();
    throw;
  }
}

// Without a listener's context, one is built from a copy of the options; a library-load failure is
// tolerated only in pass-through, leaving no context, so a later SetPassThrough(false) or
// ContinueTLS raises kCouldNotLoad. Accepted connections have a context and start in pass-through,
// so nothing runs here for them.
void TSkSSLIOHandlerSocketOpenSSL::StartSSL() {
  if (!FSSLContext) {
    try {
      FOwnContext = std::make_unique<TSkSSLContext>(this);
      FOwnContext->Options = *FSSLOptions;
      FOwnContext->StatusInfoOn = static_cast<bool>(OnStatusInfo);
      FOwnContext->VerifyOn = static_cast<bool>(OnVerifyPeer);
      FOwnContext->InitContext(sslCtxServer);   // this system only accepts
      FSSLContext = FOwnContext.get();
    } catch (const ESkTLSLoadError&) {
      FOwnContext.reset();
      if (!FPassThrough) throw;
    }
  }
  if (!FPassThrough) BeginTLS();
}

// As in the destructor, the TLS socket is freed before the base closes the descriptor.
void TSkSSLIOHandlerSocketOpenSSL::Close() {
  FSSLSocket.reset();
  FreeOwnContext();
  TSkSSLIOHandlerSocketBase::Close();
}

// Plain reads while in pass-through or without a TLS socket; Recv's -1 becomes ESkReadTimedOut,
// and 0 (peer closed) passes through.
int TSkSSLIOHandlerSocketOpenSSL::ReadFromSource(char* ABuffer, size_t ASize) {
  if (FPassThrough || !FSSLSocket) return TSkSSLIOHandlerSocketBase::ReadFromSource(ABuffer, ASize);
  const int N = ReadFromSourceWithin(ABuffer, ASize, ReadTimeOut());
  if (N < 0) throw ESkReadTimedOut(kReadTimedOut);
  return N;
}

// A zero limit: only what the library can decrypt at once, -1 otherwise.
int TSkSSLIOHandlerSocketOpenSSL::ReadFromSourceNow(char* ABuffer, size_t ASize) {
  if (FPassThrough || !FSSLSocket) return TSkSSLIOHandlerSocketBase::ReadFromSourceNow(ABuffer, ASize);
  return ReadFromSourceWithin(ABuffer, ASize, 0);
}

int TSkSSLIOHandlerSocketOpenSSL::ReadFromSourceWithin(char* ABuffer, size_t ASize, int ATimeOutMs) {
  if (FPassThrough || !FSSLSocket) return TSkSSLIOHandlerSocketBase::ReadFromSourceWithin(ABuffer, ASize, ATimeOutMs);
  if (!Connected()) throw ESkNotConnected("Not Connected");
  return FSSLSocket->Recv(ABuffer, ASize, ATimeOutMs);
}

void TSkSSLIOHandlerSocketOpenSSL::WriteToSource(std::string_view ABytes) {
  if (FPassThrough || !FSSLSocket) return TSkSSLIOHandlerSocketBase::WriteToSource(ABytes);
  if (!Connected()) throw ESkNotConnected("Not Connected");
  FSSLSocket->Send(ABytes);
}

bool TSkSSLIOHandlerSocketOpenSSL::WaitForData(int ATimeOutMs) {
  // bytes the library already holds never show up as a readable socket
  if (!FPassThrough && FSSLSocket && FSSLSocket->Pending()) return true;
  return TSkSSLIOHandlerSocketBase::WaitForData(ATimeOutMs);
}

// ---- server handler ----

void TSkServerIOHandlerSSLOpenSSL::Init() {
  // A context left from an earlier start raises, so Shutdown must run between starts; the new
  // context is kept only once InitContext succeeds, so a failure leaves none.
  if (FSSLContext) throw ESkTLSError(kContextExists);
  auto Context = std::make_unique<TSkSSLContext>(this);
  Context->Options = FSSLOptions;
  Context->VerifyOn = static_cast<bool>(OnVerifyPeer);
  Context->StatusInfoOn = static_cast<bool>(OnStatusInfo);
  Context->InitContext(sslCtxServer);
  FSSLContext = std::move(Context);
}

// The connections' handlers hold this context by raw pointer, so it is freed only here, after
// every connection has ended.
void TSkServerIOHandlerSSLOpenSSL::Shutdown() {
  FSSLContext.reset();
  TSkServerIOHandlerStack::Shutdown();
}

// Options are shared by pointer, so later changes show in every connection; IsPeer keeps Close
// from freeing the listener's context, and the TLS socket's parent is this handler, so status
// lines, passwords and verification reach the listener's hooks.
std::unique_ptr<TSkIOHandlerStack> TSkServerIOHandlerSSLOpenSSL::MakeClientIOHandler() {
  auto IO = std::make_unique<TSkSSLIOHandlerSocketOpenSSL>();
  IO->ShareOptions(&FSSLOptions);
  IO->SetIsPeer(true);
  IO->SetSSLSocket(std::make_unique<TSkSSLSocket>(this));
  IO->SetContext(FSSLContext.get());
  return IO;
}
