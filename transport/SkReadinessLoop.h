#pragma once
// The readiness loop: one epoll set holding every socket of a server that waits (listening
// sockets, kept connections between requests, connections whose answer comes later), with a
// deadline each, watched by the threads that serve. A thread's Wait() hands it exactly one item
// that became ready, ran out of time or was woken; the thread then has that item to itself until
// it arms it again, so a waiting connection costs a registration, not a thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

// What an armed item waits for. Wake: only a call to Wake() (or its deadline); the loop still
// reports a peer that hangs up, as Ready.
enum class TSkInterest { None, Input, Output, Wake };
// Why an item came back: its socket is ready (or hung up), its deadline passed, or it was woken.
enum class TSkWake { Ready, TimedOut, Woken };

using TSkClock = std::chrono::steady_clock;
constexpr TSkClock::time_point kSkNever = TSkClock::time_point::max();

// A socket the loop watches, part of whatever owns it; the loop only refers to it. Its fields
// below belong to the loop and are guarded by the loop's lock.
class TSkLoopItem {
public:
  int Fd = -1;        // set by the owner before the first Arm
  void* Owner = nullptr;
  int Kind = 0;       // the owner's mark of what sort of source it is

private:
  friend class TSkReadinessLoop;
  static constexpr uint32_t kNoSlot = std::numeric_limits<uint32_t>::max();
  uint32_t FSlot = kNoSlot;
  int FHeapIndex = -1;
  TSkInterest FInterest = TSkInterest::None;
  bool FArmed = false;
  bool FRegistered = false;
  bool FWakePending = false;   // woken while its owner had it: the next Arm for Wake returns at once
  TSkClock::time_point FDeadline = kSkNever;
};

class TSkReadinessLoop {
public:
  struct TEvent {
    TSkLoopItem* Item = nullptr;   // none: the loop is quitting
    TSkWake Wake = TSkWake::Ready;
  };

  TSkReadinessLoop();   // raises ESkSocketError when the system refuses the descriptors
  ~TSkReadinessLoop();
  TSkReadinessLoop(const TSkReadinessLoop&) = delete;
  TSkReadinessLoop& operator=(const TSkReadinessLoop&) = delete;

  // The caller gives up AItem until one Wait() returns it: when its socket is ready for
  // AInterest, when ADeadline passes, or (for Wake) when woken. Raises when the system refuses.
  void Arm(TSkLoopItem& AItem, TSkInterest AInterest, TSkClock::time_point ADeadline = kSkNever);
  // From any thread: an item armed for Wake comes back from Wait() as Woken; one its owner has
  // at the moment does so as soon as it is armed for Wake. False when it waits for something else.
  bool Wake(TSkLoopItem& AItem);
  // True while AItem is armed for anything (the caller may race with its return).
  bool Armed(const TSkLoopItem& AItem);
  // The owner stops using the loop for an item it has. A descriptor that is closed (before or
  // after) leaves the epoll set by its close: taking it out here could take out another
  // connection's that got the same number meanwhile. One that stays open (a listening socket) is
  // taken out here, AStaysOpen.
  void Forget(TSkLoopItem& AItem, bool AStaysOpen = false);
  // Blocks until an item comes back, or the loop quits.
  TEvent Wait();
  // Every Wait(), now and later, returns the quitting event.
  void Quit();

private:
  struct TSlot {
    TSkLoopItem* Item = nullptr;
    uint32_t Generation = 0;   // tells an event of an earlier arming from the current one
  };

  // All under FLock.
  void Post(TSkLoopItem& AItem, TSkWake AWake);
  void Disarm(TSkLoopItem& AItem);
  TSkLoopItem* TakeFromEvent(uint64_t AData);
  bool TakeExpired(TEvent& AFirst);
  void SetDeadline(TSkLoopItem& AItem, TSkClock::time_point ADeadline);
  void HeapRemove(TSkLoopItem& AItem);
  void HeapUp(size_t AIndex);
  void HeapDown(size_t AIndex);
  void HeapSwap(size_t A, size_t B);
  void SetTimer(TSkClock::time_point AAt);
  void Signal(int AFd, uint64_t ACount);

  int FEpoll = -1;
  int FTimer = -1;    // timerfd at the earliest deadline
  int FPosted = -1;   // eventfd counting FPostedEvents
  int FQuit = -1;     // eventfd, readable once quitting
  // Guards the slots, the heap, the posted events and every item's loop fields; held across the
  // epoll calls on an item so that arming it and taking it back never cross.
  std::mutex FLock;
  std::vector<TSlot> FSlots;
  std::vector<uint32_t> FFreeSlots;
  std::vector<TSkLoopItem*> FHeap;   // armed items with a deadline, earliest first
  std::deque<TEvent> FPostedEvents;
  TSkClock::time_point FTimerAt = kSkNever;
};
