#pragma once
// What the visitor has told so far, kept in the session's data from one step to the next. Each
// step copies its checked values in when the visitor goes on; the forms keep what was typed, so
// Back shows it again.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/KXHTTPFile.h"
#include "SkDateTime.h"

class TKXEnvironment;

struct TClaim {
  static constexpr int kMaxPhotos = 5;
  // Where submitted claims go, relative to the server's current folder (one folder per claim).
  static inline std::string Folder = "claims";

  std::string Policy, Kind, Description;
  std::optional<TDateTime> IncidentDate;
  // Uploads taken from the photo step: their temporary files stay until the claim is submitted
  // (saved, then freed) or the session ends (freed with the session's data).
  std::vector<std::unique_ptr<THTTPFile>> Photos;

  // "2024-03-05", "water damage", "crash.jpg, roof.png"...
  std::string PhotoNames() const;
  // Saves the photos and a summary into a new folder of their own; returns the claim's reference.
  std::string Submit(const TKXEnvironment& AEnvironment);
  // The summary the insurer's staff read.
  std::string Summary() const;
};
