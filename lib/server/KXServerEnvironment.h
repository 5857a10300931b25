#pragma once
// One server's environment, built by the host and handed to its controller: the lower layers'
// part (folders, render settings, upload quota, log, metrics, recorder) and what the upper layers
// keep per server: the content parsers its requests are read with, its main forms and the
// controller class it makes. Two servers of one process each have their own.
#include <functional>
#include <string>

#include "core/KXEnvironment.h"
#include "forms/KXMainForms.h"
#include "server/KXLiveHub.h"
#include "server/KXRateLimiter.h"
#include "SkWebRequest.h"

class TKXServerControllerBase;

class TKXServerEnvironment : public TKXEnvironment {
public:
  using TControllerFactory = std::function<TKXServerControllerBase*(TKXServerEnvironment&)>;

  // AApplicationFolder empty: the executable's folder. The parsers start with the multipart
  // parser, whose files go to Folders().Uploads.
  explicit TKXServerEnvironment(const std::string& AApplicationFolder = {});
  ~TKXServerEnvironment() override;

  TContentParsers& ContentParsers() { return FContentParsers; }
  const TContentParsers& ContentParsers() const { return FContentParsers; }
  TKXMainForms& MainForms() { return FMainForms; }
  // Work posted to sessions and the topics they subscribe to.
  TKXLiveHub& Live() { return FLive; }
  // New sessions each client address started lately (Security.NewSessionsPerSecond).
  TKXRateLimiter& NewSessionRate() { return FNewSessionRate; }
  // The controller class this server makes; none set: the program's
  // (TKXServerControllerBase::SetServerControllerClass).
  void SetControllerFactory(TControllerFactory AFactory) { FControllerFactory = std::move(AFactory); }
  // A new controller in this environment, owned by the caller ("No server controller is
  // defined." when there is no class to make).
  TKXServerControllerBase* CreateController();

private:
  TContentParsers FContentParsers;
  TKXMainForms FMainForms;
  TKXLiveHub FLive;
  TKXRateLimiter FNewSessionRate;
  TControllerFactory FControllerFactory;
};
