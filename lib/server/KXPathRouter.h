#pragma once
// The dispatcher's path routing: a request path split into its mode prefix, command word,
// command, file name and the rest, with page mode's form class, by the command table and the
// controller's configurable words.
#include <string>

#include "core/KXGlobal.h"

class TKXServerControllerBase;
class TSkStringList;

// The path split into its parts: mode prefixes, command word, command, file name and the rest.
struct TKXParsedPath {
  bool Prefix32 = false, PrefixWML = false, PrefixXHTMLMP = false;
  std::string CommandWord;
  TCmdCondition Command = cmdUnknown;
  std::string FileName;
  std::string RemainingPath;
  // Page mode ("/KXForm2.html"): the registered form class the new session shows ("TKXFORM2").
  std::string PageFormClass;
  // The word is page mode's re-entry under cookie tracking: it starts a session when none is found,
  // whatever the configured re-entry options say; they are the operator's and stay as set.
  bool PageReEntry = false;
};

class TKXPathRouter {
public:
  // The word page mode gives a request under cookie tracking, so that the size probe's post finds
  // its way back to the session page mode started.
  static constexpr const char* kPageReEntryWord = "REENTRY";

  // APathInfo and AQuery as the request carries them; AParams are its fields (hidden-field
  // tracking posts to a bare address).
  static TKXParsedPath Parse(const std::string& APathInfo, const std::string& AQuery, const TSkStringList& AParams,
                             TKXServerControllerBase& AController);

  // Whether the (decoded) path names an address that reads no body: ping, files, internal files.
  static bool ReadsNoBody(const std::string& APathInfo, TKXServerControllerBase& AController);

  // Commands that act on a session (it is looked up and locked before they run).
  static bool IsSessionCommand(TCmdCondition ACommand);
  // Commands whose request carries session and track ids.
  static bool CarriesIDs(TCmdCondition ACommand) { return IsSessionCommand(ACommand) || ACommand == cmdCall; }
};

// Takes the text up to the first "/" from ARest (all of it without one) and removes it with the "/".
std::string KXFetchSegment(std::string& ARest);
