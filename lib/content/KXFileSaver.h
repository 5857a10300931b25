#pragma once
// Saving content under a name that a browser or the application chose. The bytes go to a new
// temporary file in the target folder, opened without following links, which is then renamed
// into place: a reader never sees half a file, and a failed write leaves the old file as it was.
// Links, folders and special files are never written through; in the application folder no
// existing file is replaced and none of the application's own names is created. Nothing is ever
// written into the files folder (or below it): whatever lands there is served to every visitor.
#include <cstdint>
#include <string>
#include <vector>

class TKXEnvironment;
class TSkStream;

class TKXFileSaver {
public:
  // Writes ASource's whole content to AFileName (a relative name is relative to the current
  // folder) under the rules of AEnvironment: its application folder is protected and its upload
  // quota caps the target folder. A refusal or a file-system failure raises EKXException with
  // the reason, and then nothing has changed.
  static void Save(TSkStream& ASource, const std::string& AFileName, const TKXEnvironment& AEnvironment);
  // Writes ASource into AFolder under AName or, when the folder holds that name already, under the
  // first free "<stem>-2<ext>", "<stem>-3<ext>"...: no file is ever replaced, also not one another
  // save is writing at the same moment. AName must be a plain name (SafeName). Returns the full
  // name written; refusals and failures raise EKXException as Save does.
  static std::string SaveAsNew(TSkStream& ASource, const std::string& AFolder, const std::string& AName,
                               const TKXEnvironment& AEnvironment);
  // A name a browser sent, made safe to save under: directories of either separator, a drive
  // letter and control characters removed; empty when nothing usable is left (".", "..").
  static std::string SafeName(const std::string& AFileName);

  // Protected folders are the executable's and the environment's application folder (when it
  // was moved elsewhere). The application's own files there are refused whether they
  // exist or not: the executable, port.ini, the console's settings, the log and error files, the
  // certificate files and the device table.
  static std::vector<std::string> OwnFileNames();
};
