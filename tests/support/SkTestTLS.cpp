/*
 * Uses OpenSSL to write a self-signed certificate and its key as PEM files, and to run one TLS
 * client exchange. Library objects are held by TOwned, a unique_ptr whose deleter is the library's
 * own free function, so they are released on every throw or early return. Certificate failures
 * throw std::runtime_error, while the client reports its failures in TSkTLSAnswer::Error.
 * TSkTLSClientSession carries a session reference from one call to the next.
 */
#include "SkTestTLS.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Free is a compile-time template argument, so the deleter stores nothing and calls the library's
// function directly.
template <class T, void (*Free)(T*)>
using TOwned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

void Check(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(std::string("test certificate: ") + AWhat);
}

// The earliest queued library error is taken as text and the queue is emptied, so a later failure
// does not report this one.
std::string LibraryError() {
  char Buf[256] = {};
  ERR_error_string_n(ERR_get_error(), Buf, sizeof Buf);
  ERR_clear_error();
  return Buf;
}

void CloseFile(FILE* F) { std::fclose(F); }

}  // namespace

void SkWriteTestCertificate(const std::string& ACertFile, const std::string& AKeyFile,
                            const TSkTestCertificate& AOptions) {
  // A fresh key is generated on every call.
  TOwned<EVP_PKEY, EVP_PKEY_free> Key(EVP_EC_gen("P-256"));
  Check(Key != nullptr, "key");
  TOwned<X509, X509_free> Cert(X509_new());
  // The version field counts from zero, so 2 means an X.509 v3 certificate.
  X509_set_version(Cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(Cert.get()), 1);
  // Both bounds are offsets from the current time: by default one hour back and 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(Cert.get()), AOptions.NotBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(Cert.get()), AOptions.NotAfterSeconds);
  X509_set_pubkey(Cert.get(), Key.get());
  X509_NAME* Name = X509_get_subject_name(Cert.get());
  X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(AOptions.CommonName.c_str()),
                             -1, -1, 0);
  // The issuer is the subject and the certificate is signed with its own key, which makes it
  // self-signed.
  X509_set_issuer_name(Cert.get(), Name);
  Check(X509_sign(Cert.get(), Key.get(), EVP_sha256()) > 0, "sign");

  TOwned<FILE, CloseFile> CertOut(std::fopen(ACertFile.c_str(), "wb"));
  Check(CertOut && PEM_write_X509(CertOut.get(), Cert.get()) == 1, "write certificate");
  TOwned<FILE, CloseFile> KeyOut(std::fopen(AKeyFile.c_str(), "wb"));
  const std::string& P = AOptions.Password;
  // An empty password means no cipher and an unencrypted key. Otherwise the key is encrypted with
  // AES-256-CBC using the password's bytes.
  Check(KeyOut && PEM_write_PrivateKey(KeyOut.get(), Key.get(), P.empty() ? nullptr : EVP_aes_256_cbc(),
                                       reinterpret_cast<const unsigned char*>(P.data()), static_cast<int>(P.size()),
                                       nullptr, nullptr) == 1,
        "write key");
}

TSkTLSClientSession::~TSkTLSClientSession() {
  if (Session) SSL_SESSION_free(Session);
}

TSkTLSAnswer SkTLSRoundTrip(uint16_t APort, std::string_view ARequest, int AMinVersion, int AMaxVersion,
                            TSkTLSClientSession* AResume) {
  TSkTLSAnswer R;
  TOwned<SSL_CTX, SSL_CTX_free> Ctx(SSL_CTX_new(TLS_client_method()));
  // old versions are refused by the library's defaults before the server ever sees them
  if (AMinVersion != 0 && AMinVersion < TLS1_2_VERSION) {
    SSL_CTX_set_security_level(Ctx.get(), 0);
    SSL_CTX_set_cipher_list(Ctx.get(), "ALL:@SECLEVEL=0");
  }
  if (AMinVersion) SSL_CTX_set_min_proto_version(Ctx.get(), AMinVersion);
  if (AMaxVersion) SSL_CTX_set_max_proto_version(Ctx.get(), AMaxVersion);
  const int H = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The 10-second receive time-out keeps SSL_read from waiting forever on a server that never
  // closes; when it expires, the read loop ends.
  timeval TimeOut{10, 0};
  ::setsockopt(H, SOL_SOCKET, SO_RCVTIMEO, &TimeOut, sizeof TimeOut);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(APort);
  ::inet_pton(AF_INET, "127.0.0.1", &A.sin_addr);
  if (::connect(H, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    ::close(H);
    R.Error = "connect failed";
    return R;
  }
  TOwned<SSL, SSL_free> S(SSL_new(Ctx.get()));
  SSL_set_fd(S.get(), H);
  // A session is offered only when an earlier call has kept one.
  if (AResume && AResume->Session) SSL_set_session(S.get(), AResume->Session);
  if (SSL_connect(S.get()) != 1) {
    R.Error = LibraryError();
    ::close(H);
    return R;
  }
  R.Handshake = true;
  R.Version = SSL_get_version(S.get());
  R.Cipher = SSL_CIPHER_get_name(SSL_get_current_cipher(S.get()));
  // Nothing is sent for an empty request, but the answer is read either way.
  if (!ARequest.empty()) SSL_write(S.get(), ARequest.data(), static_cast<int>(ARequest.size()));
  char Buf[16384];
  // The loop ends at the close, at an error or at the time-out, since all of these return N <= 0.
  for (;;) {
    const int N = SSL_read(S.get(), Buf, sizeof Buf);
    if (N <= 0) break;
    R.Answer.append(Buf, static_cast<size_t>(N));
  }
  ERR_clear_error();
  // a session ended without a shutdown is not offered again; a quiet one sends nothing to the
  // server, which has closed already
  SSL_set_quiet_shutdown(S.get(), 1);
  SSL_shutdown(S.get());
  ERR_clear_error();
  R.Resumed = SSL_session_reused(S.get()) == 1;
  if (AResume) {
    // a TLS 1.3 ticket comes after the handshake: the session is taken once the answer is read
    if (AResume->Session) SSL_SESSION_free(AResume->Session);
    // SSL_get1_session takes its own reference, so the session outlives S.reset(). The previous
    // session is freed first so that only one reference is held.
    AResume->Session = SSL_get1_session(S.get());
  }
  // The SSL object is released before the descriptor it uses is closed.
  S.reset();
  ::close(H);
  return R;
}
