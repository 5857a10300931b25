#pragma once
// The pages the dispatcher writes itself: the error and time-out pages from their templates (the
// template folder's "KX<name>.html", else the framework's own), written into the page by a script
// unless the client may have none; the size probe a new session starts with; a redirect written
// as script; and the time-out page as a callback answer.
#include <exception>
#include <string>

class TKXServerControllerBase;
class TWebRequest;
class TWebResponse;

class TKXMessagePages {
public:
  explicit TKXMessagePages(TKXServerControllerBase& AController) : FController(AController) {}

  // The message page ATemplateName with AContent in {%CONTENT%} and AVars ("NAME=value,...").
  std::string Message(TWebRequest& ARequest, const std::string& ATemplateName, const std::exception* AException,
                      const std::string& AVars, const std::string& AContent) const;
  // The error page for AException.
  std::string Error(TWebRequest& ARequest, const std::exception& AException) const;
  // The time-out page as a callback answer whose script writes it over the page.
  std::string TimeoutAnswer(TWebRequest& ARequest) const;
  // The page that posts the window's size, the session id and the track id to ASubmitURL.
  std::string SizeProbe(const std::string& ASubmitURL, const std::string& ASessionID, unsigned ATrackID) const;
  // A 500 answer: the error page for AException with ATemplate "Error", else the message ATemplate.
  void ServerError(TWebRequest& ARequest, TWebResponse& AResponse, const std::exception* AException,
                   const std::string& ATemplate) const;
  // Where a new session starts: the controller's URL base, the script name and the start command.
  std::string StartAddress(TWebRequest& ARequest) const;
  static std::string RedirectAsPartial(const std::string& AURL);

private:
  TKXServerControllerBase& FController;
};
