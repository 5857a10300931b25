#pragma once
// Replays a session recorded by the console's script recorder against the application
// in-process: the requests a browser would send go through the dispatcher on the test
// request/response pair, and every step is checked against the form it was recorded on.
// The application's classes must be registered (its controller class and main form) first.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KXTestFolders.h"

class TKXApplication;
class TKXServerControllerBase;
class TKXServerEnvironment;
class TKXSessions;

class TKXScriptPlayer {
public:
  // Creates the application's controller in an environment of its own over a fresh application
  // folder, and a registry. APortIni, when given, is the folder's port.ini before the controller
  // reads it: "[DATA]\nConnection=" + TKXTestPostgres::Shared().FreshSchema() gives the
  // application a database of its own (without it, an application that keeps a SQLite file in
  // its folder gets a fresh one anyway).
  explicit TKXScriptPlayer(const std::string& APortIni = {});
  ~TKXScriptPlayer();
  TKXScriptPlayer(const TKXScriptPlayer&) = delete;
  TKXScriptPlayer& operator=(const TKXScriptPlayer&) = delete;

  // Starts a session as a browser does: the start address, then the window-size post.
  void OpenSession();
  // Posts AValue for AField with the next submission; AFormClass must be the active form.
  void SetValue(const std::string& AFormClass, const std::string& AField, const std::string& AValue);
  // Submits the active form (AFormClass) through AControl with AParam; with AReached, the form
  // active afterwards must be of that class (empty: the session has ended).
  void Submit(const std::string& AFormClass, const std::string& AControl, const std::string& AParam,
              std::optional<std::string> AReached = std::nullopt);
  // Raises AControl's asynchronous event AEvent ("DoOnAsyncClick", "DoOnAsyncChange", "DoOnTimer"...)
  // as the page script does, with the values set since; the answer (XML) becomes LastPage. The
  // active form must stay the same unless AReached names another.
  // AQuery adds parameters of the event to its address ("kx_param=page:2" for a grid's command).
  void CallBack(const std::string& AFormClass, const std::string& AControl, const std::string& AEvent = "DoOnAsyncClick",
                std::optional<std::string> AReached = std::nullopt, const std::string& AQuery = "");
  // The file control AControl's frame posts AContent as the file AFileName (no name: the empty
  // part of a frame whose visitor chose nothing), as the page does before a submitting click of
  // AClicked; the page's own post (Submit) follows. AFormClass must be the active form.
  void Upload(const std::string& AFormClass, const std::string& AControl, const std::string& AFileName,
              const std::string& AContent, const std::string& AClicked);
  void CloseSession();
  // The application stops and starts again over the same folder, as a new process would. With a
  // session store (port.ini [SESSION] Store), the stop writes the session and the next step
  // finds it there; without one, the session is gone.
  void Restart();

  // The class of the session's active form; empty when the session or its form is gone.
  std::string ActiveFormClass();
  const std::string& LastPage() const { return FLastPage; }
  // What the last callback's answer changed of AControl (its name as in the form): its caption
  // (a button's, a label's text) or another property ("text" of an edit, "checked"...), decoded;
  // none when the answer leaves it as the browser shows it.
  std::optional<std::string> AnswerCaption(const std::string& AControl) const;
  std::optional<std::string> AnswerValue(const std::string& AControl, const std::string& AProperty = "text") const;
  // The folder the application runs in (port.ini, its files, a SQLite database kept there).
  const std::string& AppFolder() const { return FFolder.Path(); }

private:
  void Start();
  std::string Exchange(const std::string& AMethod, const std::string& APath, const std::string& ABody,
                       const std::string& AQuery = "", const std::string& AContentType = "");
  // The fields every post of the active form carries; false when the session has ended.
  bool FormFields(const std::string& AFormClass, const std::string& AControl, std::string& ABody, std::string& ATrack);
  // Runs AWith on the locked session; false when the session is gone.
  template <class F> bool WithSession(F&& AWith);

  TKXTempFolder FFolder;
  std::unique_ptr<TKXServerEnvironment> FEnvironment;
  std::unique_ptr<TKXSessions> FRegistry;
  std::unique_ptr<TKXServerControllerBase> FController;
  std::string FSessionID;
  std::vector<std::pair<std::string, std::string>> FPending;
  std::string FLastPage;
  int FStep = 0;
};
