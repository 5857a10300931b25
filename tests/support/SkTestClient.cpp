/*
 * Implements a blocking TCP client for tests. The constructors connect at once and report problems
 * with ADD_FAILURE instead of throwing, so a test goes on running with a socket on which later
 * sends and reads fail. ReadUntil keeps any bytes past the delimiter for the next read, and
 * FClosed stays set once the peer has ended the stream. SkFreeLoopbackPort lets the kernel pick a
 * port and then releases it.
 */
#include "SkTestClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TSkTestClient::TSkTestClient(uint16_t APort) : TSkTestClient("127.0.0.1", APort) {}

TSkTestClient::TSkTestClient(const std::string& AIPv4, uint16_t APort) : TSkTestClient(AIPv4, APort, "") {}

// Binding before connect fixes the source address; the port stays 0, so the kernel chooses it.
TSkTestClient::TSkTestClient(const std::string& AIPv4, uint16_t APort, const std::string& ASourceIPv4) {
  FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!ASourceIPv4.empty()) {
    sockaddr_in S{};
    S.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ASourceIPv4.c_str(), &S.sin_addr) != 1 ||
        ::bind(FHandle, reinterpret_cast<sockaddr*>(&S), sizeof S) != 0)
      ADD_FAILURE() << "cannot send from " << ASourceIPv4;
  }
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(APort);
  if (::inet_pton(AF_INET, AIPv4.c_str(), &A.sin_addr) != 1) ADD_FAILURE() << "bad address " << AIPv4;
  if (::connect(FHandle, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) ADD_FAILURE() << "connect failed";
}

TSkTestClient::~TSkTestClient() { Close(); }

// Setting the handle to -1 makes a second Close, such as the one in the destructor, do nothing.
void TSkTestClient::Close() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

// MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that would
// end the test program. The loop handles partial sends.
bool TSkTestClient::Send(std::string_view ABytes) {
  size_t Sent = 0;
  while (Sent < ABytes.size()) {
    const ssize_t N = ::send(FHandle, ABytes.data() + Sent, ABytes.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0) return false;
    Sent += static_cast<size_t>(N);
  }
  return true;
}

void TSkTestClient::ShutdownSend() { ::shutdown(FHandle, SHUT_WR); }

std::string TSkTestClient::ReadUntil(std::string_view ADelimiter, int ATimeOutMs) {
  // Bytes kept back by the previous call start the result.
  std::string R = std::move(FPending);
  FPending.clear();
  char Buf[65536];
  // An empty delimiter reads until the close. The time-out applies to each poll, so it is
  // ATimeOutMs of silence that ends the read, not the total time.
  while (!FClosed && (ADelimiter.empty() || R.find(ADelimiter) == std::string::npos)) {
    pollfd P{FHandle, POLLIN, 0};
    if (::poll(&P, 1, ATimeOutMs) <= 0) break;
    // A result of zero, an orderly close, and a negative one, such as a reset, both set FClosed.
    const ssize_t N = ::recv(FHandle, Buf, sizeof Buf, 0);
    if (N <= 0) {
      FClosed = true;
      break;
    }
    R.append(Buf, static_cast<size_t>(N));
  }
  // With the delimiter "\r\n\r\n", "HEAD\r\n\r\nbody" returns "HEAD\r\n\r\n" and keeps "body" in
  // FPending.
  if (!ADelimiter.empty()) {
    const size_t P = R.find(ADelimiter);
    if (P != std::string::npos) {
      FPending = R.substr(P + ADelimiter.size());
      R.erase(P + ADelimiter.size());
    }
  }
  return R;
}

std::string TSkTestClient::ReadAll(int ATimeOutMs) { return ReadUntil({}, ATimeOutMs); }

std::string SkRoundTrip(uint16_t APort, std::string_view ARequest) { return SkRoundTrip("127.0.0.1", APort, ARequest); }

std::string SkRoundTrip(const std::string& AIPv4, uint16_t APort, std::string_view ARequest) {
  TSkTestClient C(AIPv4, APort);
  C.Send(ARequest);
  return C.ReadAll();
}

// Port 0, from the zeroed address, asks the kernel for a free port, which getsockname reads back.
// The socket is then closed, so another process could take the port first. The result is 0 when
// binding or getsockname fails.
uint16_t SkFreeLoopbackPort() {
  const int H = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &A.sin_addr);
  socklen_t Len = sizeof A;
  uint16_t Port = 0;
  if (::bind(H, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
      ::getsockname(H, reinterpret_cast<sockaddr*>(&A), &Len) == 0)
    Port = ntohs(A.sin_port);
  ::close(H);
  return Port;
}
