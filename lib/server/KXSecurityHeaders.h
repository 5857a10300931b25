#pragma once
// The headers that keep other sites from using an answer: session pages are neither kept by
// caches nor framed by other sites, nor do they send their address (which carries the session
// id) to the sites they link to; files are sent as the type they are, and an active one (a page,
// an image with script) cannot run script with the application's rights.
#include <string>

class TKXServerControllerBase;
class TWebRequest;
class TWebResponse;
struct TKXDispatchState;

class TKXSecurityHeaders {
public:
  static void Apply(const TKXServerControllerBase& AController, const TKXDispatchState& AState, TWebRequest& ARequest,
                    TWebResponse& AResponse);
  // Content types a browser runs script in: HTML, SVG and XML.
  static bool IsActiveContentType(const std::string& AContentType);
};
