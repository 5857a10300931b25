#pragma once
// What form processing tells a script recorder: each control value restored from a post and each
// submission of the active form. The console's recorder implements it; the server environment
// carries the one in use (none: nothing is recorded).
#include <string>

class IKXScriptRecorder {
public:
  virtual ~IKXScriptRecorder() = default;
  // Called on request threads, sessions in parallel; ignored unless recording.
  virtual void ValueRestored(const std::string& AFormClass, const std::string& AField, const std::string& AValue) = 0;
  // Returns a step number for SubmitEnded, which reports the form active after the handler
  // ran (empty: the session has no form left). A handler that raises ends no step.
  virtual int SubmitStarted(const std::string& AFormClass, const std::string& AControl, const std::string& AParam) = 0;
  virtual void SubmitEnded(int AStep, const std::string& AReachedFormClass) = 0;
};
