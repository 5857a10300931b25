/*
 * Hands readiness events for many items to the threads blocked in Wait, all over one epoll set.
 * Each arming is one-shot and carries the item's slot and a fresh generation, so an event left
 * from an earlier arming is recognised and dropped. Deadlines sit in a min-heap, and one absolute
 * timerfd is set to the earliest of them. Wakes and extra time-outs are queued under FLock and
 * counted on a semaphore eventfd, so each read claims one entry. The quit eventfd is never read,
 * so every waiter returns an empty event.
 */
#include "SkReadinessLoop.h"

#include <cerrno>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "SkSocket.h"

namespace {

// Event data of the loop's own descriptors; an item's is its slot and generation, and no slot
// reaches these numbers.
constexpr uint64_t kTimerTag = ~uint64_t{0};
constexpr uint64_t kPostedTag = ~uint64_t{0} - 1;
constexpr uint64_t kQuitTag = ~uint64_t{0} - 2;

// The slot goes in the high 32 bits and the generation in the low 32: slot 3 with generation 7
// gives 0x0000000300000007.
uint64_t EventData(uint32_t ASlot, uint32_t AGeneration) { return uint64_t{ASlot} << 32 | AGeneration; }

uint32_t EpollEvents(TSkInterest AInterest) {
  switch (AInterest) {
    case TSkInterest::Input: return EPOLLIN | EPOLLONESHOT;
    case TSkInterest::Output: return EPOLLOUT | EPOLLONESHOT;
    // Only the peer's half-close is asked for, plus the error and hang-up epoll always reports;
    // any other end to this wait comes through Wake.
    case TSkInterest::Wake: return EPOLLRDHUP | EPOLLONESHOT;
    case TSkInterest::None: break;
  }
  return EPOLLONESHOT;
}

int Checked(int AResult) {
  if (AResult < 0) throw ESkSocketError(errno);
  return AResult;
}

void Watch(int AEpoll, int AFd, uint64_t ATag) {
  epoll_event E{};
  E.events = EPOLLIN;   // level-triggered: every waiter may see it, and reading it claims it
  E.data.u64 = ATag;
  Checked(epoll_ctl(AEpoll, EPOLL_CTL_ADD, AFd, &E));
}

// Reads an eventfd or timerfd; false when another thread claimed it first.
bool Claim(int AFd) {
  uint64_t Count = 0;
  // Only one thread's 8-byte non-blocking read succeeds; the others fail with EAGAIN. On the
  // semaphore eventfd a read takes one count; on the timerfd it takes all expirations.
  return ::read(AFd, &Count, sizeof Count) == static_cast<ssize_t>(sizeof Count);
}

}  // namespace

TSkReadinessLoop::TSkReadinessLoop() {
  try {
    FEpoll = Checked(epoll_create1(EPOLL_CLOEXEC));
    FTimer = Checked(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    FPosted = Checked(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE));
    FQuit = Checked(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    Watch(FEpoll, FTimer, kTimerTag);
    Watch(FEpoll, FPosted, kPostedTag);
    Watch(FEpoll, FQuit, kQuitTag);
  } catch (...) {
    // Descriptors already made are closed before the error goes on.
    for (int Fd : {FEpoll, FTimer, FPosted, FQuit})
      if (Fd >= 0) ::close(Fd);
    throw;
  }
}

TSkReadinessLoop::~TSkReadinessLoop() {
  for (int Fd : {FEpoll, FTimer, FPosted, FQuit}) ::close(Fd);
}

void TSkReadinessLoop::Arm(TSkLoopItem& AItem, TSkInterest AInterest, TSkClock::time_point ADeadline) {
  std::lock_guard Lock(FLock);
  const bool Woken = AItem.FWakePending;
  AItem.FWakePending = false;
  // A wake that arrived while the item was not armed answers a wake arming at once through the
  // posted queue. Any other interest discards it.
  if (AInterest == TSkInterest::Wake && Woken) return Post(AItem, TSkWake::Woken);
  // The first arming takes a free slot or grows the table; the item keeps the slot until Forget.
  if (AItem.FSlot == TSkLoopItem::kNoSlot) {
    if (FFreeSlots.empty()) {
      FFreeSlots.push_back(static_cast<uint32_t>(FSlots.size()));
      FSlots.emplace_back();
    }
    AItem.FSlot = FFreeSlots.back();
    FFreeSlots.pop_back();
    FSlots[AItem.FSlot].Item = &AItem;
  }
  epoll_event E{};
  E.events = EpollEvents(AInterest);
  // Bumping the generation makes events from earlier armings of this slot fail the check in
  // TakeFromEvent.
  E.data.u64 = EventData(AItem.FSlot, ++FSlots[AItem.FSlot].Generation);
  // The first arming adds the descriptor; later ones re-arm its one-shot registration.
  if (epoll_ctl(FEpoll, AItem.FRegistered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, AItem.Fd, &E) < 0)
    throw ESkSocketError(errno);
  AItem.FRegistered = true;
  AItem.FArmed = true;
  AItem.FInterest = AInterest;
  SetDeadline(AItem, ADeadline);
}

bool TSkReadinessLoop::Wake(TSkLoopItem& AItem) {
  std::lock_guard Lock(FLock);
  // An unarmed item is being served by some thread, so the wake is kept for its next Arm.
  if (!AItem.FArmed) {
    AItem.FWakePending = true;
    return true;
  }
  // An item armed for input or output is not woken.
  if (AItem.FInterest != TSkInterest::Wake) return false;
  // Disarming under the lock means a racing epoll event or time-out for this item is dropped.
  Disarm(AItem);
  Post(AItem, TSkWake::Woken);
  return true;
}

bool TSkReadinessLoop::Armed(const TSkLoopItem& AItem) {
  std::lock_guard Lock(FLock);
  return AItem.FArmed;
}

void TSkReadinessLoop::Forget(TSkLoopItem& AItem, bool AStaysOpen) {
  std::lock_guard Lock(FLock);
  Disarm(AItem);
  // an event already on its way finds the slot empty, or holding another item of a later generation
  if (AItem.FRegistered && AStaysOpen) epoll_ctl(FEpoll, EPOLL_CTL_DEL, AItem.Fd, nullptr);
  AItem.FRegistered = false;
  AItem.FWakePending = false;
  if (AItem.FSlot != TSkLoopItem::kNoSlot) {
    FSlots[AItem.FSlot].Item = nullptr;
    FFreeSlots.push_back(AItem.FSlot);
    AItem.FSlot = TSkLoopItem::kNoSlot;
  }
}

TSkReadinessLoop::TEvent TSkReadinessLoop::Wait() {
  for (;;) {
    epoll_event E{};
    // Taking one event per call spreads ready items across the waiting threads.
    const int N = epoll_wait(FEpoll, &E, 1, -1);
    if (N < 0) {
      if (errno == EINTR) continue;
      throw ESkSocketError(errno);
    }
    if (N == 0) continue;
    switch (E.data.u64) {
      case kQuitTag: return {};
      case kPostedTag: {
        // Post pushes the entry before it signals, and does both under FLock, so a claimed count
        // always finds an entry.
        if (!Claim(FPosted)) continue;
        std::lock_guard Lock(FLock);
        const TEvent Posted = FPostedEvents.front();
        FPostedEvents.pop_front();
        return Posted;
      }
      case kTimerTag: {
        // The thread that claims the timer takes every expired deadline. If none has passed,
        // because its item was since taken, the thread waits again.
        if (!Claim(FTimer)) continue;
        std::lock_guard Lock(FLock);
        TEvent First;
        if (TakeExpired(First)) return First;
        continue;
      }
      default: {
        std::lock_guard Lock(FLock);
        if (TSkLoopItem* Item = TakeFromEvent(E.data.u64)) return {Item, TSkWake::Ready};
      }
    }
  }
}

void TSkReadinessLoop::Quit() { Signal(FQuit, 1); }

void TSkReadinessLoop::Post(TSkLoopItem& AItem, TSkWake AWake) {
  FPostedEvents.push_back({&AItem, AWake});
  Signal(FPosted, 1);
}

void TSkReadinessLoop::Signal(int AFd, uint64_t ACount) {
  // Only an interrupted write is retried.
  while (::write(AFd, &ACount, sizeof ACount) < 0 && errno == EINTR) {
  }
}

void TSkReadinessLoop::Disarm(TSkLoopItem& AItem) {
  AItem.FArmed = false;
  HeapRemove(AItem);
  AItem.FDeadline = kSkNever;
}

// An event of an earlier arming (the item was since taken by its deadline, or woken) is stale:
// its registration stays armed until it fires, then nobody takes it.
TSkLoopItem* TSkReadinessLoop::TakeFromEvent(uint64_t AData) {
  const uint32_t Slot = static_cast<uint32_t>(AData >> 32);
  // A slot out of range or an older generation marks a stale event.
  if (Slot >= FSlots.size() || FSlots[Slot].Generation != static_cast<uint32_t>(AData)) return nullptr;
  TSkLoopItem* Item = FSlots[Slot].Item;
  // The slot is empty after Forget, or the item was already taken by its deadline or a wake.
  if (!Item || !Item->FArmed) return nullptr;
  Disarm(*Item);
  return Item;
}

// Every item whose deadline has passed comes back: the first to this thread, the others to
// whichever threads wait next.
bool TSkReadinessLoop::TakeExpired(TEvent& AFirst) {
  const auto Now = TSkClock::now();
  bool Any = false;
  // With deadlines at 10, 20 and 30 ms and now at 25, the first two leave: 10 returns here, 20 is
  // posted, and the timer moves to 30.
  while (!FHeap.empty() && FHeap.front()->FDeadline <= Now) {
    TSkLoopItem& Item = *FHeap.front();
    Disarm(Item);
    if (!Any)
      AFirst = {&Item, TSkWake::TimedOut};
    else
      Post(Item, TSkWake::TimedOut);
    Any = true;
  }
  // Resetting FTimerAt makes SetTimer follow the heap's earliest deadline, even when that is later
  // than before.
  FTimerAt = kSkNever;
  SetTimer(FHeap.empty() ? kSkNever : FHeap.front()->FDeadline);
  return Any;
}

void TSkReadinessLoop::SetDeadline(TSkLoopItem& AItem, TSkClock::time_point ADeadline) {
  HeapRemove(AItem);
  AItem.FDeadline = ADeadline;
  if (ADeadline == kSkNever) return;
  AItem.FHeapIndex = static_cast<int>(FHeap.size());
  FHeap.push_back(&AItem);
  HeapUp(FHeap.size() - 1);
  // The timer only ever moves earlier here; a later one is set when it fires.
  if (ADeadline < FTimerAt) SetTimer(ADeadline);
}

// The timer is set only when a deadline earlier than its own comes: one taken back early only
// makes it fire for nothing, which resets it.
void TSkReadinessLoop::SetTimer(TSkClock::time_point AAt) {
  FTimerAt = AAt;
  itimerspec T{};
  if (AAt != kSkNever) {
    // For example, 12.345 s gives tv_sec 12 and tv_nsec 345000000.
    const auto Since = AAt.time_since_epoch();
    const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Since);
    T.it_value.tv_sec = static_cast<time_t>(Seconds.count());
    T.it_value.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(Since - Seconds).count());
    if (T.it_value.tv_sec == 0 && T.it_value.tv_nsec == 0) T.it_value.tv_nsec = 1;   // zero would disarm it
  }
  // For kSkNever the value stays all zero, which disarms the timer.
  timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &T, nullptr);
}

void TSkReadinessLoop::HeapRemove(TSkLoopItem& AItem) {
  if (AItem.FHeapIndex < 0) return;
  const size_t I = static_cast<size_t>(AItem.FHeapIndex);
  // The last entry fills the hole, then moves up or down, because it may be earlier or later than
  // its new neighbours.
  HeapSwap(I, FHeap.size() - 1);
  FHeap.pop_back();
  AItem.FHeapIndex = -1;
  if (I < FHeap.size()) {
    HeapUp(I);
    HeapDown(I);
  }
}

void TSkReadinessLoop::HeapUp(size_t AIndex) {
  while (AIndex > 0) {
    const size_t Parent = (AIndex - 1) / 2;
    // Equal deadlines stop the climb, so ties keep their places.
    if (!(FHeap[AIndex]->FDeadline < FHeap[Parent]->FDeadline)) return;
    HeapSwap(AIndex, Parent);
    AIndex = Parent;
  }
}

void TSkReadinessLoop::HeapDown(size_t AIndex) {
  for (;;) {
    size_t Least = AIndex;
    for (size_t Child : {2 * AIndex + 1, 2 * AIndex + 2})
      if (Child < FHeap.size() && FHeap[Child]->FDeadline < FHeap[Least]->FDeadline) Least = Child;
    if (Least == AIndex) return;
    HeapSwap(AIndex, Least);
    AIndex = Least;
  }
}

void TSkReadinessLoop::HeapSwap(size_t A, size_t B) {
  std::swap(FHeap[A], FHeap[B]);
  FHeap[A]->FHeapIndex = static_cast<int>(A);
  FHeap[B]->FHeapIndex = static_cast<int>(B);
}
