/*
 * Wraps one POSIX TCP socket descriptor, held atomically in FHandle, together with the local and
 * peer addresses it is known by. A listening binding goes through AllocateSocket, its options,
 * Bind and Listen, and Bind reads the address and port the system chose back through getsockname.
 * An accepted connection is filled by AcceptFrom instead: it copies the listener's port, family
 * and options, and reads its own local address only when IP() is asked. Shutdown and CloseSocket
 * share one mutex and the -1 sentinel, so another thread can stop an owner blocked on the socket.
 */
#include "SkSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string SocketErrorText(int ACode) {
  return "Socket Error # " + std::to_string(ACode) + "\r\n" + std::strerror(ACode);
}

// Writes the address text into AIP and the host-order port into APort; any family other than
// AF_INET6 is read as IPv4.
void AddressToText(const sockaddr* APeer, std::string& AIP, uint16_t& APort) {
  const auto& A = *reinterpret_cast<const sockaddr_storage*>(APeer);
  char Buf[INET6_ADDRSTRLEN] = {};
  if (A.ss_family == AF_INET6) {
    const auto& S = reinterpret_cast<const sockaddr_in6&>(A);
    inet_ntop(AF_INET6, &S.sin6_addr, Buf, sizeof Buf);
    APort = ntohs(S.sin6_port);
  } else {
    // by hand: every accepted connection asks twice, and the C library's goes through sprintf
    const auto& S = reinterpret_cast<const sockaddr_in&>(A);
    const auto* Octets = reinterpret_cast<const unsigned char*>(&S.sin_addr);
    char* P = Buf;
    // Each octet prints without leading zeros: 7 gives "7", 42 gives "42", and 205 gives "2", "0",
    // "5", since 205 / 10 % 10 is 0.
    for (int I = 0; I < 4; ++I) {
      if (I > 0) *P++ = '.';
      const unsigned V = Octets[I];
      if (V >= 100) *P++ = static_cast<char>('0' + V / 100);
      if (V >= 10) *P++ = static_cast<char>('0' + V / 10 % 10);
      *P++ = static_cast<char>('0' + V % 10);
    }
    APort = ntohs(S.sin_port);
  }
  AIP = Buf;
}

// The address AQuery (getsockname or getpeername) reports for AHandle, as text; the family, or
// AF_UNSPEC when the system cannot tell (the texts are then left as they were).
int QueryAddress(int (*AQuery)(int, sockaddr*, socklen_t*), int AHandle, std::string& AIP, uint16_t& APort) {
  // sockaddr_storage is large enough for either family, so one buffer serves both getsockname and
  // getpeername.
  sockaddr_storage A{};
  socklen_t Len = sizeof A;
  if (AQuery(AHandle, reinterpret_cast<sockaddr*>(&A), &Len) != 0) return AF_UNSPEC;
  AddressToText(reinterpret_cast<const sockaddr*>(&A), AIP, APort);
  return A.ss_family;
}

}  // namespace

ESkSocketError::ESkSocketError(int AErrorCode) : ESkException(SocketErrorText(AErrorCode)), FErrorCode(AErrorCode) {}

TSkSocketHandle::~TSkSocketHandle() { CloseSocket(); }

bool TSkSocketHandle::IsIPv6() const {
  // Either an explicit IPv6 version or an address text with a colon selects AF_INET6, here and so
  // in AllocateSocket and TryBind.
  return FIPVersion == TSkIPVersion::Id_IPv6 || FIP.find(':') != std::string::npos;
}

void TSkSocketHandle::AllocateSocket() {
  // Any earlier descriptor is closed first, so a second call does not leave one open.
  CloseSocket();
  const int H = ::socket(IsIPv6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (H < 0) throw ESkSocketError(errno);
  if (IsIPv6()) {
    // Lets an IPv4 and an IPv6 binding share a port number.
    const int On = 1;
    ::setsockopt(H, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On);
  }
  FHandle = H;
}

const std::string& TSkSocketHandle::IP() const {
  // The flag is cleared before the query, so a failing getsockname is not retried and FIP keeps
  // its old text.
  if (FLocalPending) {
    FLocalPending = false;
    uint16_t Port = 0;
    QueryAddress(::getsockname, Handle(), FIP, Port);
  }
  return FIP;
}

void TSkSocketHandle::SetNoDelay() {
  const int On = 1;
  if (::setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &On, sizeof On) < 0) throw ESkSocketError(errno);
  FNoDelay = true;
}

void TSkSocketHandle::SetDeferAccept(int ASeconds) {
  if (::setsockopt(Handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &ASeconds, sizeof ASeconds) < 0) throw ESkSocketError(errno);
}

void TSkSocketHandle::SetSendTimeOut(int AMs) {
  const int Ms = std::max(AMs, 0);
  // Splits milliseconds into seconds and microseconds: 2500 becomes {2, 500000}. A negative value
  // is clamped to 0, which SO_SNDTIMEO takes as no limit.
  const timeval T{Ms / 1000, Ms % 1000 * 1000};
  if (::setsockopt(Handle(), SOL_SOCKET, SO_SNDTIMEO, &T, sizeof T) < 0) throw ESkSocketError(errno);
  FSendTimeOutMs = Ms;
}

void TSkSocketHandle::SetNonBlocking() {
  const int Flags = ::fcntl(Handle(), F_GETFL);
  if (Flags < 0 || ::fcntl(Handle(), F_SETFL, Flags | O_NONBLOCK) < 0) throw ESkSocketError(errno);
}

void TSkSocketHandle::SetReuseAddress() {
  const int On = 1;
  if (::setsockopt(Handle(), SOL_SOCKET, SO_REUSEADDR, &On, sizeof On) < 0) throw ESkSocketError(errno);
}

// Builds the address for the binding's family. An empty FIP binds to every interface, and text
// that inet_pton cannot parse fails just as a taken port does.
bool TSkSocketHandle::TryBind(uint16_t APort) {
  sockaddr_storage A{};
  socklen_t Len;
  if (IsIPv6()) {
    auto& S = reinterpret_cast<sockaddr_in6&>(A);
    S.sin6_family = AF_INET6;
    S.sin6_port = htons(APort);
    if (FIP.empty()) S.sin6_addr = in6addr_any;
    else if (inet_pton(AF_INET6, FIP.c_str(), &S.sin6_addr) != 1) return false;
    Len = sizeof S;
  } else {
    auto& S = reinterpret_cast<sockaddr_in&>(A);
    S.sin_family = AF_INET;
    S.sin_port = htons(APort);
    if (FIP.empty()) S.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, FIP.c_str(), &S.sin_addr) != 1) return false;
    Len = sizeof S;
  }
  return ::bind(Handle(), reinterpret_cast<sockaddr*>(&A), Len) == 0;
}

void TSkSocketHandle::Bind() {
  // A fixed port, or an unset client range, binds once, and port 0 lets the system choose.
  // Otherwise the range is tried from the top down: min 5000 and max 5002 try 5002, 5001, then
  // 5000, stopping at the first success.
  if (FPort != 0 || FClientPortMin == 0 || FClientPortMax == 0) {
    if (!TryBind(FPort)) throw ESkCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
  } else {
    if (FClientPortMax < FClientPortMin)
      throw ESkInvalidPortRange("Invalid Port Range (" + std::to_string(FClientPortMin) + " - " +
                                std::to_string(FClientPortMax) + ")");
    bool Bound = false;
    for (int P = FClientPortMax; P >= FClientPortMin && !Bound; --P) Bound = TryBind(static_cast<uint16_t>(P));
    if (!Bound)
      throw ESkCanNotBindRange("Can not bind in port range (" + std::to_string(FClientPortMin) + " - " +
                               std::to_string(FClientPortMax) + ")");
  }
  // Reads the actual address, port and family back, which is how a bind to port 0 learns its port.
  UpdateBindingLocal();
}

void TSkSocketHandle::Listen(int ABacklog) {
  if (::listen(Handle(), ABacklog) < 0) throw ESkSocketError(errno);
}

bool TSkSocketHandle::Select(int ATimeOutMs, bool AForWrite) const {
  pollfd P{Handle(), static_cast<short>(AForWrite ? POLLOUT : POLLIN), 0};
  for (;;) {
    // A negative ATimeOutMs makes poll wait without limit; after a signal interrupts it, the wait
    // starts over with the full time-out.
    const int R = ::poll(&P, 1, ATimeOutMs);
    if (R >= 0) return R > 0;
    if (errno != EINTR) throw ESkSocketError(errno);
  }
}

void TSkSocketHandle::AcceptFrom(int AHandle, const sockaddr* APeer, const TSkSocketHandle& AListening) {
  CloseSocket();
  FHandle = AHandle;
  FPort = AListening.Port();
  FIPVersion = AListening.FIPVersion;
  FNoDelay = AListening.FNoDelay;
  FSendTimeOutMs = AListening.FSendTimeOutMs;
  const std::string& Listening = AListening.IP();
  // A wildcard listener does not tell which local address took the connection, so that address is
  // read later through IP(); a specific listening address is copied as is.
  FLocalPending = Listening.empty() || Listening == "0.0.0.0" || Listening == "::";
  if (!FLocalPending) FIP = Listening;
  AddressToText(APeer, FPeerIP, FPeerPort);
}

void TSkSocketHandle::UpdateBindingLocal() {
  const int Family = QueryAddress(::getsockname, Handle(), FIP, FPort);
  FLocalPending = false;
  // A failed query reports AF_UNSPEC, which is recorded as IPv4.
  FIPVersion = Family == AF_INET6 ? TSkIPVersion::Id_IPv6 : TSkIPVersion::Id_IPv4;
}

void TSkSocketHandle::UpdateBindingPeer() { QueryAddress(::getpeername, Handle(), FPeerIP, FPeerPort); }

void TSkSocketHandle::Shutdown(bool ABothWays) {
  std::lock_guard Lock(FConnectionHandle);
  // Under the lock this sees either the live descriptor or the -1 that CloseSocket left, never a
  // number that has already been closed.
  if (FHandle >= 0) ::shutdown(FHandle, ABothWays ? SHUT_RDWR : SHUT_WR);
}

void TSkSocketHandle::CloseSocket() {
  std::lock_guard Lock(FConnectionHandle);
  // The exchange hands the descriptor to exactly one closer; every later call sees -1 and does
  // nothing.
  const int H = FHandle.exchange(-1);
  // closing sends the end of the stream itself: a shutdown first would only cost a call
  if (H >= 0) ::close(H);
}

TSkSocketHandle& TSkSocketHandles::Add() {
  // Items are held through unique_ptr, so the references returned here stay valid while the vector
  // grows.
  FItems.push_back(std::make_unique<TSkSocketHandle>());
  FItems.back()->SetPort(FDefaultPort);
  return *FItems.back();
}

bool SkIPv6Available() {
  // Only probes: the socket is closed at once, and nothing is bound.
  const int H = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (H < 0) return false;
  ::close(H);
  return true;
}
