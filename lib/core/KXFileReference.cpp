/*
 * Holds a page reference as a file name or a URL, and maps the file name to a URL under the files
 * URL or to a path in the files folder. Names are stored with their separators as given;
 * Filename() and both mapping functions turn backslashes into slashes first.
 */
#include "core/KXFileReference.h"

#include "SkStrUtils.h"

namespace {

constexpr char kHostSeparator = '/';

std::string ToHostSeparators(std::string_view APath) { return ReplaceAll(APath, "\\", "/"); }

std::string BareFileName(std::string_view APath) {
  // The bare name follows the last separator of either kind: "a\b/c.htm" gives "c.htm", and a path
  // without a separator is returned whole.
  const size_t Sep = APath.find_last_of("/\\");
  return std::string(Sep == std::string_view::npos ? APath : APath.substr(Sep + 1));
}

}  // namespace

std::string TKXFileReference::Filename() const { return ToHostSeparators(FFilename); }

void TKXFileReference::SetFilename(std::string_view AValue) {
  FFilename = AValue;
  // An empty name leaves URL as it is, and OnChange still fires.
  if (!FFilename.empty()) FURL.clear();
  DoChange();
}

void TKXFileReference::SetURL(std::string_view AValue) {
  FURL = Trim(AValue);
  if (!FURL.empty()) FFilename.clear();
  DoChange();
}

void TKXFileReference::Assign(const TKXPersistent& ASource) {
  const auto* Source = dynamic_cast<const TKXFileReference*>(&ASource);
  // Sources of any other class go to the base class's Assign.
  if (!Source) return TKXPersistent::Assign(ASource);
  FFilename = Source->FFilename;
  FURL = Source->FURL;
  DoChange();
}

void TKXFileReference::DoChange() {
  if (OnChange) OnChange(this);
}

std::string TKXFileReference::Location(std::string_view AURLBase, std::string_view AFilesDir) const {
  if (FFilename.empty()) return FURL;
  const std::string Name = Filename();
  const std::string Dir = ToHostSeparators(AFilesDir);
  // Dir may be found anywhere in Name, and the URL part starts at its end. With Dir "/srv/Files/",
  // Name "/srv/Files/docs/a.htm" and AURLBase "/files/", the result is "/files/docs/a.htm"; a Name
  // without Dir, or an empty Dir, gives "/files/a.htm".
  const size_t P = Dir.empty() ? std::string::npos : PosText(Dir, Name);
  if (P == std::string::npos) return std::string(AURLBase) + BareFileName(Name);
  return std::string(AURLBase) + Name.substr(P + Dir.size());
}

std::string TKXFileReference::QualifiedPath(std::string_view AFilesDir, bool AAllowSubFolders) const {
  if (FFilename.empty()) return {};
  const std::string Name = Filename();
  static const std::string kFilesFolder = std::string("files") + kHostSeparator;
  // For "web/files/sub/a.htm" the rest is "sub/a.htm", returned only when AAllowSubFolders is
  // true; a name without "files/", such as "a.htm", gives AFilesDir + "a.htm".
  const size_t P = PosText(kFilesFolder, Name);
  if (P == std::string::npos) return std::string(AFilesDir) + BareFileName(Name);
  const std::string Rest = Name.substr(P + kFilesFolder.size());
  if (Rest.find(kHostSeparator) != std::string::npos && !AAllowSubFolders) return {};
  return std::string(AFilesDir) + Rest;
}

const TKXClassInfo& TKXFileReference::StaticClassInfo() {
  using T = TKXFileReference;
  // Descriptions set both properties through the setters, so when a text gives both as non-empty
  // values, the later one wins.
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXFileReference")
      .Props({KXStringProp("Filename", &T::Filename, &T::SetFilename), KXStringProp("URL", &T::URL, &T::SetURL)});
  return Info;
}
