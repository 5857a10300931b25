#pragma once
// What the framework reads of the server it serves in: folders, render settings, the upload
// quota, the log, the metrics and the script recorder. The host builds one for each server and
// hands it down (the controller holds it, sessions reach it through their controller); nothing
// below reads a process-wide setting instead. Values are written while the server is put
// together and only read while requests run.
#include <cstdint>
#include <string>

#include "core/KXLog.h"
#include "core/KXMetrics.h"
#include "core/KXStreams.h"

class IKXScriptRecorder;
class TKXClassRegistry;

// Every folder ends with "/" once the controller has set it up.
struct TKXFolders {
  std::string Application;   // port.ini, Files/, Templates/, the settings, log and error files
  std::string Files;         // what /files/ and /filesnc/ serve
  std::string Templates;     // page and message templates
  std::string Cache;         // the per-run cache folder; each session's cache area lies below it
  std::string Uploads;       // where uploaded files wait; empty: the system's temporary folder
  std::string Temp;          // where the cache folder and temporary render files are made
};

class TKXEnvironment {
public:
  // AApplicationFolder empty: the executable's folder.
  explicit TKXEnvironment(const std::string& AApplicationFolder = {});
  virtual ~TKXEnvironment();
  TKXEnvironment(const TKXEnvironment&) = delete;
  TKXEnvironment& operator=(const TKXEnvironment&) = delete;

  TKXFolders& Folders() { return FFolders; }
  const TKXFolders& Folders() const { return FFolders; }
  TKXRenderSettings& Render() { return FRender; }
  const TKXRenderSettings& Render() const { return FRender; }
  // Bytes of regular files a folder that uploads are saved in may hold; 0: no cap.
  int64_t UploadQuota() const { return FUploadQuota; }
  void SetUploadQuota(int64_t ABytes) { FUploadQuota = ABytes > 0 ? ABytes : 0; }
  // None: nothing is recorded.
  IKXScriptRecorder* Recorder() const { return FRecorder; }
  void SetRecorder(IKXScriptRecorder* ARecorder) { FRecorder = ARecorder; }
  // Request threads log and count from const paths; both are safe to share.
  TSyncLog& Log() const { return FLog; }
  TKXMetrics& Metrics() const { return FMetrics; }
  // The classes descriptions and page mode create by name (the program's registrations).
  const TKXClassRegistry& Classes() const;

  // Appends "date time message" CR LF to the file named after the executable with AExtension
  // ("log" or "err") in the application folder.
  void AppendToLogFile(const std::string& AExtension, const std::string& AMessage) const;

private:
  TKXFolders FFolders;
  TKXRenderSettings FRender;
  int64_t FUploadQuota = 0;
  IKXScriptRecorder* FRecorder = nullptr;
  mutable TSyncLog FLog;
  mutable TKXMetrics FMetrics;
};

// Appends "date time message" CR LF to the file named after the executable with AExtension in
// AFolder (empty: the executable's folder); one append at a time process-wide.
void KXAppendToLogFile(const std::string& AFolder, const std::string& AExtension, const std::string& AMessage);
// The executable's folder with a trailing "/" ("./" when it cannot be found).
const std::string& KXExecutableFolder();
// TMPDIR, else /tmp, with a trailing "/".
std::string KXSystemTempFolder();
std::string KXWithTrailingSeparator(std::string AFolder);
