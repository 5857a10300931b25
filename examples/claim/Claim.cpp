#include "Claim.h"

#include <filesystem>
#include <random>

#include "content/KXFileSaver.h"
#include "core/KXException.h"
#include "SkStream.h"

namespace {

std::string FormatDate(TDateTime AValue) {
  const TSkDateParts P = DecodeDateTime(AValue);
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02d", P.Year, P.Month, P.Day);
  return Buffer;
}

// "CL-" and six letters and digits that cannot be mistaken for each other.
std::string NewReference() {
  static const char kSymbols[] = "ACDEFGHJKLMNPQRTUVWXY3467";
  thread_local std::mt19937 Random{std::random_device{}()};
  std::string R = "CL-";
  for (int I = 0; I < 6; ++I) R += kSymbols[Random() % (sizeof kSymbols - 1)];
  return R;
}

}  // namespace

std::string TClaim::PhotoNames() const {
  std::string Names;
  for (const auto& Photo : Photos) Names += (Names.empty() ? "" : ", ") + Photo->FileName();
  return Names;
}

std::string TClaim::Summary() const {
  return "Policy: " + Policy + "\nDate of the incident: " + (IncidentDate ? FormatDate(*IncidentDate) : "") +
         "\nWhat happened: " + Kind + "\nDescription: " + Description + "\nPhotos: " +
         (Photos.empty() ? std::string("none") : PhotoNames()) + "\n";
}

std::string TClaim::Submit(const TKXEnvironment& AEnvironment) {
  // A reference is a folder of its own: a taken one (however unlikely) gets another.
  std::string Reference;
  std::filesystem::path Target;
  do {
    Reference = NewReference();
    Target = std::filesystem::path(Folder) / Reference;
  } while (!std::filesystem::create_directories(Target));
  for (const auto& Photo : Photos) Photo->SaveToFolder(Target.string(), AEnvironment);
  TSkMemoryStream Text(Summary());
  TKXFileSaver::SaveAsNew(Text, Target.string(), "claim.txt", AEnvironment);
  Photos.clear();   // their temporary files go now
  return Reference;
}
