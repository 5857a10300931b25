#pragma once
// Asynchronous callbacks of a session: the table of named handlers that a page's controls
// register while it renders, and the XML answer a callback request is given.
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SkStringList.h"

class TKXApplication;
class TKXComponent;

// Runs with the event parameters of the request (a copy the handler may change).
using TKXCallBackHandler = std::function<void(TSkStringList& AEventParams)>;

class TKXCallback {
public:
  TKXCallback(std::string AName, TKXApplication* ASession, TKXCallBackHandler AHandler, TKXComponent* ATarget)
      : FName(std::move(AName)), FSession(ASession), FHandler(std::move(AHandler)), FTarget(ATarget) {}
  const std::string& Name() const { return FName; }
  TKXApplication* Session() const { return FSession; }
  // The component whose handler this is; the entry goes when that component does.
  TKXComponent* Target() const { return FTarget; }
  // Calls the handler with a copy of AParams.
  void PerformCallBack(const TSkStringList& AParams) const;

private:
  std::string FName;
  TKXApplication* FSession;
  TKXCallBackHandler FHandler;
  TKXComponent* FTarget;
};

// Entries by name, without regard to case; a new entry of a taken name replaces the old one in
// its place.
class TKXCallBacks {
public:
  explicit TKXCallBacks(TKXApplication* ASession) : FSession(ASession) {}
  void Register(const std::string& AName, TKXCallBackHandler AHandler, TKXComponent* ATarget = nullptr);
  const TKXCallback* Find(const std::string& AName) const;
  // Drops every entry of ATarget; answers whether there was one.
  bool RemoveTarget(TKXComponent* ATarget);
  int Count() const { return static_cast<int>(FEntries.size()); }
  TKXApplication* Session() const { return FSession; }

private:
  TKXApplication* FSession;
  std::vector<std::unique_ptr<TKXCallback>> FEntries;
};

// The answer to one callback: <response> holding update (control elements), execute (scripts),
// then, when set, submit (where the next full submit goes) and trackid (the page's new number).
class TKXCallBackResponse {
public:
  explicit TKXCallBackResponse(TKXApplication* AOwner) : FOwner(AOwner) {}
  TKXApplication* Owner() const { return FOwner; }
  void Initialize();
  // An element already rendered as XML, appended as it is.
  void AddTagToUpdate(const std::string& AXML) { FUpdates.push_back(AXML); }
  void AddJavaScriptToExecute(const std::string& AScript) { FScripts.push_back(AScript); }
  void SetSubmitURL(const std::string& AURL) { FSubmitURL = AURL; }
  void SetTrackNumber(const std::string& ANumber) { FTrackNumber = ANumber; }
  // The live answer number: a live answer's own, or on a callback answer the last one made before
  // it, so that the page applies the two in the order they were made.
  void SetLiveSeq(uint64_t ASeq) { FLiveSeq = ASeq; }
  const std::vector<std::string>& Updates() const { return FUpdates; }
  const std::vector<std::string>& Scripts() const { return FScripts; }
  // The whole document, starting with the XML declaration.
  std::string StreamResponse() const;
  [[noreturn]] void DoFullSubmit();

private:
  TKXApplication* FOwner;
  std::vector<std::string> FUpdates;
  std::vector<std::string> FScripts;
  std::string FSubmitURL;
  std::string FTrackNumber;
  std::optional<uint64_t> FLiveSeq;
};
