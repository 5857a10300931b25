/*
 * Drives TKXFileSaver::Save and SaveAsNew from an in-memory source stream, then checks both the
 * error text and what the folders hold afterwards. Each test has two temporary folders and an
 * environment. SaveError turns a thrown EKXException into its message and a normal return into an
 * empty string, so one EXPECT_EQ covers success and refusal alike. Snapshot records a folder's
 * entries, which lets a test prove that a refused or failed save changed nothing. Tests that alter
 * process-wide state (the current folder, the file-size limit, a signal handler, folder
 * permissions) put it back before the checks that follow.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "content/KXFileSaver.h"
#include "core/KXException.h"
#include "core/KXEnvironment.h"
#include "KXTestFolders.h"
#include "SkStream.h"

namespace fs = std::filesystem;

namespace {

// Binary mode returns NUL and CR LF bytes unchanged. A missing file gives an empty string, because
// the stream fails at once.
std::string ReadFile(const fs::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Binary mode writes the text's bytes with no line-ending conversion.
void WriteFile(const fs::path& APath, const std::string& AText) { std::ofstream(APath, std::ios::binary) << AText; }

// Every entry of a folder (links not followed) with what it holds: a file's bytes, a link's target.
std::map<std::string, std::string> Snapshot(const fs::path& AFolder) {
  // Keyed by name, so two snapshots compare equal whatever order directory_iterator yields the
  // entries in.
  std::map<std::string, std::string> S;
  // Only the top level is read; a subfolder shows as "(other)" and its contents are not compared.
  for (const auto& E : fs::directory_iterator(AFolder)) {
    const std::string Name = E.path().filename().string();
    if (E.is_symlink()) S[Name] = "-> " + fs::read_symlink(E.path()).string();
    else if (E.is_regular_file()) S[Name] = ReadFile(E.path());
    else S[Name] = "(other)";
  }
  return S;
}

class FileSaverTest : public testing::Test {
protected:
  // Saves go into Work. Outside stands for any other place, such as a link's target, that must
  // stay untouched.
  TKXTempFolder Work, Outside;
  TKXEnvironment Environment;   // its application folder is protected, its quota caps folders
  // Joins by plain concatenation, so In(".") and In("x/") keep the dot or trailing slash that the
  // name cases depend on.
  std::string In(const std::string& AName) const { return Work.Path() + "/" + AName; }
  // Only EKXException is caught; any other exception propagates and fails the test.
  std::string SaveError(const std::string& AContent, const std::string& AFileName) {
    TSkMemoryStream Source(AContent);
    try {
      TKXFileSaver::Save(Source, AFileName, Environment);
    } catch (const EKXException& E) {
      return E.what();
    }
    return "";
  }
};

}  // namespace

TEST_F(FileSaverTest, WritesANewFileAndReplacesAnOldOneWhole) {
  // The explicit length 6 keeps the NUL inside the std::string, so NUL, 0xFF and CR LF are all
  // written.
  EXPECT_EQ(SaveError(std::string("bin\0\xff\r\n", 6), In("a.bin")), "");
  EXPECT_EQ(ReadFile(In("a.bin")), std::string("bin\0\xff\r\n", 6));

  // A reader of the old file keeps the old bytes: the new ones arrive under the name at once.
  std::ifstream Reader(In("a.bin"), std::ios::binary);
  // Reader was opened on the old file before this save and is read only after it.
  EXPECT_EQ(SaveError("newer and longer", In("a.bin")), "");
  EXPECT_EQ(ReadFile(In("a.bin")), "newer and longer");
  // The reader still sees the six old bytes, which holds when the new content lands in a separate
  // file that is then put under the name.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Reader), std::istreambuf_iterator<char>()),
            std::string("bin\0\xff\r\n", 6));
  // A count of 1 means only a.bin is present; a temporary file left beside it would make the count
  // 2.
  EXPECT_EQ(Snapshot(Work.Path()).size(), 1u) << "no temporary file is left";

  // A relative name is relative to the current folder.
  const fs::path Saved = fs::current_path();
  // The current folder belongs to the whole process, so it is restored right after this one save.
  fs::current_path(Work.Path());
  EXPECT_EQ(SaveError("here", "b.txt"), "");
  fs::current_path(Saved);
  EXPECT_EQ(ReadFile(In("b.txt")), "here");
}

TEST_F(FileSaverTest, RefusesUnusableNamesAndWhatIsNotARegularFile) {
  // planted points at an existing outside file and dangling at a name that does not exist;
  // together with a folder and a FIFO, each must be refused.
  WriteFile(Outside.Path() + "/secret", "outside");
  fs::create_symlink(Outside.Path() + "/secret", In("planted"));
  fs::create_symlink(Outside.Path() + "/new", In("dangling"));
  fs::create_directory(In("folder"));
  ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0644), 0);
  // Taken after setup, so the comparison below proves the refusals added, removed and changed
  // nothing.
  const auto Before = Snapshot(Work.Path());

  // The messages show a tab or NUL as "?" (see "dots and blanks" and "NUL"), and the missing
  // folder case ends with the system's error text.
  const struct {
    const char* Name;
    std::string Target;
    std::string Message;
  } Cases[] = {
      {"empty", "", "Cannot save to \"\": the name is empty or only dots or blanks."},
      {"dot", In("."), "Cannot save to \"" + In(".") + "\": the name is empty or only dots or blanks."},
      {"dot dot", In(".."), "Cannot save to \"" + In("..") + "\": the name is empty or only dots or blanks."},
      {"dots", "....", "Cannot save to \"....\": the name is empty or only dots or blanks."},
      {"blank", " ", "Cannot save to \" \": the name is empty or only dots or blanks."},
      {"dots and blanks", In(" . \t"), "Cannot save to \"" + In(" . ?") + "\": the name is empty or only dots or blanks."},
      {"ends with a separator", In("x/"), "Cannot save to \"" + In("x/") + "\": the name is empty or only dots or blanks."},
      {"NUL", In(std::string("a\0b", 3)), "Cannot save to \"" + In("a?b") + "\": a file name cannot hold a NUL character."},
      {"link to a file", In("planted"), "Cannot save to \"" + In("planted") + "\": it is a symbolic link."},
      {"link to nothing", In("dangling"), "Cannot save to \"" + In("dangling") + "\": it is a symbolic link."},
      {"folder", In("folder"), "Cannot save to \"" + In("folder") + "\": it is a folder."},
      {"special file", In("fifo"), "Cannot save to \"" + In("fifo") + "\": it is not a regular file."},
      {"missing folder", In("none/a.txt"), "Cannot save to \"" + In("none/a.txt") + "\": No such file or directory."},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The whole message is compared, including the quoted target.
    EXPECT_EQ(SaveError("evil", Case.Target), Case.Message);
  }
  EXPECT_EQ(Snapshot(Work.Path()), Before);
  // Outside still holds only secret with its old bytes and no "new", so neither link was written
  // through.
  EXPECT_EQ(Snapshot(Outside.Path()), (std::map<std::string, std::string>{{"secret", "outside"}}));
}

TEST_F(FileSaverTest, AFailedWriteLeavesTheOldFileAsItWas) {
  WriteFile(In("kept.txt"), "old");
  // Files may grow to 4 bytes only: the write itself fails, as on a full disk.
  rlimit Saved{};
  // Saved keeps both the soft and the hard limit for restoring.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error that gives "File too large",
  // instead of the signal ending the process.
  const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Saved;
  // Only the soft limit is lowered, and an unprivileged process may raise it back up to the hard
  // limit.
  Small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  // The limits are restored right after this single save, before any check runs.
  const std::string Error = SaveError("far more than four bytes", In("kept.txt"));
  ::setrlimit(RLIMIT_FSIZE, &Saved);
  ::signal(SIGXFSZ, OldHandler);
  EXPECT_EQ(Error, "Cannot save to \"" + In("kept.txt") + "\": File too large.");
  // Only kept.txt with "old" remains: no partial new content and no temporary file.
  EXPECT_EQ(Snapshot(Work.Path()), (std::map<std::string, std::string>{{"kept.txt", "old"}}));

  // A folder that cannot be written (permissions do not stop root, so only as another user).
  if (::geteuid() != 0) {
    // Read and search only, so entries can still be looked up but nothing can be created in the
    // folder.
    fs::permissions(Work.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(SaveError("new", In("kept.txt")), "Cannot save to \"" + In("kept.txt") + "\": Permission denied.");
    // Write access is restored before the old content is read back.
    fs::permissions(Work.Path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(In("kept.txt")), "old");
  }
}

TEST_F(FileSaverTest, TheApplicationsOwnFilesAreNeverReplaced) {
  // The folder is set with a trailing slash, as the files folder is at its own setup.
  Environment.Folders().Application = Work.Path() + "/";
  WriteFile(In("port.ini"), "[PORTS]\nPort=8888\n");
  WriteFile(In("Unit1.dat"), "an existing file");
  const auto Before = Snapshot(Work.Path());

  // PORT.INI shows the match ignores case, and Unit1.dat shows that an existing file in the
  // application folder is refused even though it is not in OwnFileNames.
  std::vector<std::string> Names = TKXFileSaver::OwnFileNames();
  Names.push_back("PORT.INI");
  Names.push_back("Unit1.dat");
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(SaveError("[PORTS]\nPort=6666\n", In(Name)),
              "Cannot save to \"" + In(Name) + "\": it is one of the application's own files.");
    // The same folder by another way of writing it.
    EXPECT_NE(SaveError("x", Work.Path() + "/./" + Name), "");
  }
  EXPECT_EQ(Snapshot(Work.Path()), Before);

  // A name that does not exist yet may be created once. The next save to it is refused, and the
  // first content stays.
  EXPECT_EQ(SaveError("new", In("upload.txt")), "") << "a new file of another name is fine";
  EXPECT_NE(SaveError("again", In("upload.txt")), "") << "but once there, it is one of the folder's files";
  EXPECT_EQ(ReadFile(In("upload.txt")), "new");

  // Elsewhere the same names are ordinary files.
  EXPECT_EQ(SaveError("[PORTS]\nPort=6666\n", Outside.Path() + "/port.ini"), "");
}

TEST_F(FileSaverTest, TheQuotaCapsTheBytesAFolderHolds) {
  Environment.SetUploadQuota(10);
  // The folder now holds 6 of its 10 bytes.
  EXPECT_EQ(SaveError("123456", In("a")), "");
  // 6 + 5 = 11 exceeds 10, so the save is refused and b is not created.
  EXPECT_EQ(SaveError("12345", In("b")),
            "Cannot save to \"" + In("b") + "\": the folder would hold more than its quota of 10 bytes.");
  // 6 + 4 = 10 equals the quota and is allowed.
  EXPECT_EQ(SaveError("1234", In("b")), "") << "exactly the quota";
  // Counting the old a would give 4 + 6 + 6 = 16; without it the total is 4 + 6 = 10, so the save
  // passes.
  EXPECT_EQ(SaveError("123456", In("a")), "") << "a replaced file no longer counts";
  EXPECT_EQ(Snapshot(Work.Path()), (std::map<std::string, std::string>{{"a", "123456"}, {"b", "1234"}}));
  // Outside holds nothing, so its 1 byte is counted against Outside's own total only.
  EXPECT_EQ(SaveError("1", Outside.Path() + "/c"), "") << "each folder has its own";
  Environment.SetUploadQuota(0);
  EXPECT_EQ(SaveError(std::string(100, 'x'), In("c")), "") << "0: no cap";
}

TEST_F(FileSaverTest, NothingIsWrittenIntoTheFilesFolderOrBelowIt) {
  fs::create_directories(In("Files/photos"));
  // alias is a link in Outside that leads into Files/photos.
  fs::create_symlink(In("Files/photos"), Outside.Path() + "/alias");
  Environment.Folders().Files = In("Files") + "/";
  // The files folder reached directly, through a subfolder, through ".." back into it, and through
  // the outside link; all four are refused, so the check follows where a path actually leads.
  for (const std::string& Target : {In("Files/a.jpg"), In("Files/photos/a.jpg"), In("Files/photos/../a.jpg"),
                                    Outside.Path() + "/alias/a.jpg"}) {
    SCOPED_TRACE(Target);
    EXPECT_EQ(SaveError("x", Target), "Cannot save to \"" + Target + "\": the files folder is served to every visitor.");
  }
  TSkMemoryStream Source(std::string("x"));
  // SaveAsNew is refused too when its folder is the link into the files folder.
  EXPECT_THROW(TKXFileSaver::SaveAsNew(Source, Outside.Path() + "/alias", "a.jpg", Environment), EKXException);
  // photos stays empty, so nothing got through by either call.
  EXPECT_EQ(Snapshot(In("Files/photos")).size(), 0u);
  // Work holds Files but is not itself served, so saving there succeeds.
  EXPECT_EQ(SaveError("x", In("beside.jpg")), "") << "the folder that holds it is not served";
}

TEST_F(FileSaverTest, SaveAsNewNumbersANameThatIsTakenAndReplacesNothing) {
  // Returns the full path the content was saved under.
  const auto Save = [&](const std::string& AContent, const std::string& AName) {
    TSkMemoryStream Source(AContent);
    return TKXFileSaver::SaveAsNew(Source, Work.Path(), AName, Environment);
  };
  EXPECT_EQ(Save("one", "photo.jpg"), In("photo.jpg"));
  // photo.jpg is taken, so the number goes before the extension.
  EXPECT_EQ(Save("two", "photo.jpg"), In("photo-2.jpg"));
  EXPECT_EQ(Save("three", "photo.jpg"), In("photo-3.jpg"));
  EXPECT_EQ(Save("notes", "README"), In("README"));
  EXPECT_EQ(Save("more", "README"), In("README-2")) << "no extension: the number goes last";
  fs::create_symlink(Outside.Path() + "/x", In("link.txt"));
  // The taken name link.txt is numbered past, and the link's target is left alone.
  EXPECT_EQ(Save("past the link", "link.txt"), In("link-2.txt")) << "a link is a taken name, never written through";
  EXPECT_EQ(Snapshot(Work.Path()),
            (std::map<std::string, std::string>{{"photo.jpg", "one"}, {"photo-2.jpg", "two"}, {"photo-3.jpg", "three"},
                                                {"README", "notes"}, {"README-2", "more"},
                                                {"link.txt", "-> " + Outside.Path() + "/x"}, {"link-2.txt", "past the link"}}));
  // The link pointed at x, which does not exist, so x still not existing shows no write went
  // through the link.
  EXPECT_FALSE(fs::exists(Outside.Path() + "/x"));
  // A name with a folder part, or "..", is refused rather than cleaned.
  EXPECT_THROW(Save("x", "../escape.txt"), EKXException) << "a plain name only";
  EXPECT_THROW(Save("x", ".."), EKXException);
}

TEST(FileSaverSafeName, KeepsOnlyAPlainNameOfBoundedLength) {
  // Both backslash and slash count as separators; only the last component is kept.
  EXPECT_EQ(TKXFileSaver::SafeName("C:\\Users\\ann\\crash.jpg"), "crash.jpg");
  EXPECT_EQ(TKXFileSaver::SafeName("../../etc/passwd"), "passwd");
  EXPECT_EQ(TKXFileSaver::SafeName(".."), "");
  // "é" is two bytes: a cut never splits it, and the extension stays.
  const std::string Long = std::string(194, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.jpeg";
  // The input is 194 + 8 + 5 = 207 bytes and the result 199. The cut drops all four two-byte
  // characters whole and keeps ".jpeg".
  EXPECT_EQ(TKXFileSaver::SafeName(Long), std::string(194, 'a') + ".jpeg");
}
