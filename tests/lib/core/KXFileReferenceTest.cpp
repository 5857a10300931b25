/*
 * Tests a reference that holds either a file name or a URL, never both: setting one clears the
 * other, back-slashes in a file name turn into forward slashes, and a URL is trimmed of blanks.
 * Every setter call raises OnChange with the reference as sender. Location maps the file to the
 * URL it is served under, and QualifiedPath maps it into the files folder on disk.
 */
#include <gtest/gtest.h>

#include "core/KXFileReference.h"

namespace {

TEST(FileReference, FileNameAndURLExcludeEachOther) {
  TKXFileReference R;
  int Changes = 0;
  // The handler checks that it is handed this reference and counts its calls for the totals
  // asserted below.
  R.OnChange = [&](TKXFileReference* Sender) {
    EXPECT_EQ(Sender, &R);
    ++Changes;
  };
  EXPECT_TRUE(R.Empty());
  R.SetFilename("files\\a.html");
  EXPECT_EQ(R.Filename(), "files/a.html");
  R.SetURL("  http://example.com/x  ");
  EXPECT_EQ(R.URL(), "http://example.com/x");
  EXPECT_EQ(R.Filename(), "");
  R.SetFilename("b.html");
  EXPECT_EQ(R.URL(), "");
  R.SetURL("   ");   // blank: the file name stays
  EXPECT_EQ(R.Filename(), "b.html");
  R.SetFilename("");
  EXPECT_TRUE(R.Empty());
  // There were five setter calls and there are five notifications, so the blank URL that left the
  // file name in place still notified.
  EXPECT_EQ(Changes, 5);
  // assigned as any persistent is (the way a copied property is), it takes both and says so
  TKXFileReference Source;
  Source.SetURL("http://example.com/y");
  static_cast<TKXPersistent&>(R).Assign(Source);
  EXPECT_EQ(R.URL(), "http://example.com/y");
  EXPECT_EQ(Changes, 6);
}

TEST(FileReference, LocationUnderTheFilesURL) {
  const struct {
    const char* Name;
    const char* Filename;
    const char* URL;
    const char* Expected;
  } Cases[] = {
      {"URL only", "", "http://x/y", "http://x/y"},
      {"inside the files folder", "/app/Files/sub/page.html", "", "/Files/sub/page.html"},
      {"folder found without regard to case", "/APP/files/page.html", "", "/Files/page.html"},
      {"back-slashes", "\\app\\Files\\sub\\page.html", "", "/Files/sub/page.html"},
      {"elsewhere: the bare name", "/other/place/page.html", "", "/Files/page.html"},
      {"bare name", "page.html", "", "/Files/page.html"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXFileReference R;
    if (*C.URL) R.SetURL(C.URL);
    if (*C.Filename) R.SetFilename(C.Filename);
    // Location takes the files URL first and the folder on disk second; a file outside that folder
    // falls back to its bare name, so /other/place/page.html gives /Files/page.html.
    EXPECT_EQ(R.Location("/Files/", "/app/Files/"), C.Expected);
  }
}

TEST(FileReference, QualifiedPathInTheFilesFolder) {
  const struct {
    const char* Name;
    const char* Filename;
    bool AllowSubFolders;
    const char* Expected;
  } Cases[] = {
      {"no file name", "", true, ""},
      {"under files", "files\\a.gif", false, "/app/Files/a.gif"},
      {"sub-folder refused", "files\\sub\\a.gif", false, ""},
      {"sub-folder allowed", "files\\sub\\a.gif", true, "/app/Files/sub/a.gif"},
      {"files in any case", "FILES/a.gif", false, "/app/Files/a.gif"},
      {"elsewhere: the bare name", "/tmp/x/a.gif", false, "/app/Files/a.gif"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXFileReference R;
    R.SetFilename(C.Filename);
    // A name that starts with files (in any case) is placed under the folder; a sub-folder under
    // it gives an empty result unless AllowSubFolders is set.
    EXPECT_EQ(R.QualifiedPath("/app/Files/", C.AllowSubFolders), C.Expected);
  }
}

}  // namespace
