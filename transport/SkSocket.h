#pragma once
// One TCP socket (a listening binding or an accepted connection) and the list of bindings.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SkException.h"

// "Socket Error # N\r\n<system text>"; ErrorCode() is the errno value.
struct sockaddr;

class ESkSocketError : public ESkException {
public:
  explicit ESkSocketError(int AErrorCode);
  int ErrorCode() const { return FErrorCode; }
private:
  int FErrorCode;
};
class ESkCouldNotBindSocket : public ESkException { using ESkException::ESkException; };
class ESkInvalidPortRange : public ESkException { using ESkException::ESkException; };
class ESkCanNotBindRange : public ESkException { using ESkException::ESkException; };

enum class TSkIPVersion { Id_IPv4, Id_IPv6 };

class TSkSocketHandle {
public:
  TSkSocketHandle() = default;
  ~TSkSocketHandle();
  TSkSocketHandle(const TSkSocketHandle&) = delete;
  TSkSocketHandle& operator=(const TSkSocketHandle&) = delete;

  // An accepted socket's local address is read from the system only when asked for.
  const std::string& IP() const;
  void SetIP(std::string AIP) { FIP = std::move(AIP); }
  uint16_t Port() const { return FPort; }
  void SetPort(uint16_t APort) { FPort = APort; }
  const std::string& PeerIP() const { return FPeerIP; }
  uint16_t PeerPort() const { return FPeerPort; }
  // An address with a ':' is taken as IPv6 whatever this says.
  TSkIPVersion IPVersion() const { return FIPVersion; }
  void SetIPVersion(TSkIPVersion AValue) { FIPVersion = AValue; }
  uint16_t ClientPortMin() const { return FClientPortMin; }
  uint16_t ClientPortMax() const { return FClientPortMax; }
  void SetClientPortMin(uint16_t AValue) { FClientPortMin = AValue; }
  void SetClientPortMax(uint16_t AValue) { FClientPortMax = AValue; }

  int Handle() const { return FHandle.load(); }
  bool HandleAllocated() const { return FHandle.load() >= 0; }

  void AllocateSocket();                  // a TCP stream socket of this binding's family
  void SetReuseAddress();
  // Nagle's algorithm off; sockets accepted from a listening socket inherit it from there.
  void SetNoDelay();
  bool NoDelay() const { return FNoDelay; }
  // A listening socket hands over a connection only once its first bytes arrive, or once
  // ASeconds have passed without any.
  void SetDeferAccept(int ASeconds);
  // A send waits at most AMs for the peer to take bytes (0: no limit), then fails; sockets
  // accepted from a listening socket inherit it.
  void SetSendTimeOut(int AMs);
  int SendTimeOut() const { return FSendTimeOutMs; }
  // Accept (on a listening socket) returns at once when no connection is queued.
  void SetNonBlocking();
  void Bind();                            // raises the three bind messages; reads the chosen port back
  void Listen(int ABacklog);
  // Waits up to ATimeOutMs for the socket to become readable (writable); false on time-out.
  bool Select(int ATimeOutMs, bool AForWrite = false) const;
  // Takes a socket accepted from AListening, with the peer address accept reported: the local
  // port and family are the listener's, the local address its own unless it listens on all.
  void AcceptFrom(int AHandle, const sockaddr* APeer, const TSkSocketHandle& AListening);
  void UpdateBindingLocal();
  void UpdateBindingPeer();
  // Both are safe to call from another thread while the owner is blocked on the socket.
  void Shutdown(bool ABothWays);          // wakes a blocked reader when both ways
  void CloseSocket();                     // shuts the sending side down, then closes

private:
  bool IsIPv6() const;
  bool TryBind(uint16_t APort);

  mutable std::string FIP;
  mutable bool FLocalPending = false;   // FIP not read from the system yet
  bool FNoDelay = false;
  int FSendTimeOutMs = 0;
  std::string FPeerIP;
  uint16_t FPort = 0;
  uint16_t FPeerPort = 0;
  uint16_t FClientPortMin = 0;
  uint16_t FClientPortMax = 0;
  TSkIPVersion FIPVersion = TSkIPVersion::Id_IPv4;
  std::atomic<int> FHandle{-1};
  std::mutex FConnectionHandle;   // guards closing and shutting down FHandle, so a racing stop acts on a live socket once
};

class TSkSocketHandles {
public:
  TSkSocketHandle& Add();                 // takes DefaultPort as its port
  int Count() const { return static_cast<int>(FItems.size()); }
  TSkSocketHandle& operator[](int AIndex) { return *FItems.at(static_cast<size_t>(AIndex)); }
  const TSkSocketHandle& operator[](int AIndex) const { return *FItems.at(static_cast<size_t>(AIndex)); }
  void Clear() { FItems.clear(); }
  uint16_t DefaultPort() const { return FDefaultPort; }
  void SetDefaultPort(uint16_t APort) { FDefaultPort = APort; }

private:
  std::vector<std::unique_ptr<TSkSocketHandle>> FItems;
  uint16_t FDefaultPort = 0;
};

// True when the host can open an IPv6 socket.
bool SkIPv6Available();
