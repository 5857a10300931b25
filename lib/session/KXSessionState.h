#pragma once
// A session's state as data, so that it outlives the process that served it: its identity and
// tracking, its browser classification, every form and data module it holds (each as its stored
// description: class, name, owned controls, published values, control values), the stack of shown
// forms and what the application keeps of its own.
//
// Encoded as a versioned sequence of records ("KXSESSION <version>\n", then "<key> <length>\n"
// followed by that many bytes and a LF): a newer program reads every older version; keys it does
// not know are skipped, so a record added later does not stop an older state from being read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/KXException.h"

class IKXServerController;
class TKXApplication;
class TKXComponent;

// A stored state that cannot be read: truncated, corrupt, or from a newer program.
class EKXSessionStateError : public EKXException {
public:
  using EKXException::EKXException;
};

// What a form or data module keeps beyond its published values: a form or per-session data module
// of the application implements it, and its text travels with the session.
class IKXSessionStateData {
public:
  virtual ~IKXSessionStateData() = default;
  virtual std::string SaveSessionState() = 0;
  // Runs after every form of the session is back, with the text SaveSessionState gave.
  virtual void LoadSessionState(std::string_view AState) = 0;
};

struct TKXSessionState {
  static constexpr int kVersion = 1;

  struct TForm {
    std::string ClassName;
    bool OwnedBySession = true;   // false: a data module the session adopted
    std::string Description;
    bool HasAppState = false;
    std::string AppState;
  };

  std::string AppID, URLBase, AuthUser, AuthPassword, IP, ReferringURL, TaggedName;
  int Browser = 0, BrowserSubType = 0, ClientType = 0;
  uint32_t TrackID = 0;
  int TimeOut = 10;
  double Created = 0, LastAccess = 0;
  int FormWidth = -1, FormHeight = -1;
  std::vector<std::string> RunParams;
  std::vector<TForm> Forms;
  std::vector<int> ActiveForms;   // positions in Forms, bottom of the stack first

  std::string Encode() const;
  // Raises EKXSessionStateError with the reason.
  static TKXSessionState Decode(std::string_view AData);

  // The state of a session the calling thread holds.
  static TKXSessionState Capture(TKXApplication& ASession);
  // A new session with this identity, its forms rebuilt and shown as they were. Forms are made in
  // the order the session made them, so what a form's OnCreate makes is found, not made twice;
  // ABeforeForms runs first, with the new session locked and current (the controller's new-session
  // hook gives it its per-session object there). Raises what the rebuild raised; nothing is left.
  std::unique_ptr<TKXApplication> Restore(IKXServerController& AController,
                                          const std::function<void(TKXApplication*)>& ABeforeForms) const;

private:
  void RestoreForms(TKXApplication& ASession) const;
};
