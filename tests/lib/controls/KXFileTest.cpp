// File control: the upload frame, saving the upload, and who holds its temporary file.
#include "controls/KXFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "KXControlTestSupport.h"
#include "core/KXException.h"
#include "content/KXHTTPFile.h"
#include "controls/KXRegion.h"
#include "KXTestFolders.h"
#include "SkStream.h"

namespace fs = std::filesystem;

namespace {

// Reads the file's raw bytes into a string. If the file can't be opened, the result is empty, so a
// later comparison fails instead of throwing.
std::string ReadAll(const std::string& APath) {
  std::ifstream In(APath, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Each test gets its own temporary Uploads folder. Counting the files in it shows how many upload
// temporaries are still alive, which is what the lifetime tests below check.
class FileTest : public ControlTest {
protected:
  TKXTempFolder Uploads;
  // Creates the control KXFile1 with bounds 24, 16, 275, 81. The width 275 is the value that shows
  // up as the frame's width and the file input's width in the expected markup.
  TKXFile* File() {
    auto* F = Make<TKXFile>("KXFile1");
    F->SetBounds(24, 16, 275, 81);
    return F;
  }
  // A request's record of an upload with the given content.
  std::unique_ptr<THTTPFile> Upload(const std::string& AContent, const std::string& AName = "a.txt") {
    // The record writes its content into a temporary file in Uploads. The stream is closed before
    // the record is returned, so the bytes are complete before any control reads them. The field
    // name KXFILE1 matches the control's upper-cased name.
    auto R = std::make_unique<THTTPFile>(Uploads.Path(), "KXFILE1", -1, "text/plain", AName);
    R->WriteData(AContent);
    R->CloseStream();
    return R;
  }
  // The frame's markup and the document its address names.
  std::pair<std::string, std::string> Frame(TKXFile& AFile) {
    // The control renders an iframe whose src starts with the user cache URL. The helper cuts the
    // generated cache file name out up to the next quote and puts <name> in its place, so expected
    // tags don't depend on the generated name. The second value is the cached document itself,
    // read from the cache directory.
    const std::string Tag = Markup(AFile);
    const std::string Prefix = "<iframe src=\"" + Scope.Controller().GetUserCacheURL();
    EXPECT_EQ(Tag.rfind(Prefix, 0), 0u) << Tag;
    const size_t End = Tag.find('"', Prefix.size());
    const std::string Name = Tag.substr(Prefix.size(), End - Prefix.size());
    EXPECT_EQ(Name.rfind("HTM", 0), 0u) << "cache files are typed by their prefix: " << Name;
    return {Tag.substr(0, Prefix.size()) + "<name>" + Tag.substr(End), ReadAll(Scope.Controller().GetUserCacheDir() + Name)};
  }
};

TEST_F(FileTest, DemoFrameAndItsUploadForm) {
  BlankForm().SetBGColor(clWebAZURE);
  auto* F = File();
  // Clearing the refresh flag first lets the last check show that rendering sets it again.
  F->SetDoRefreshControl(false);
  const auto [Tag, Doc] = Frame(*F);
  // Of the four bounds, only the width is written on the frame.
  EXPECT_EQ(Tag, "<iframe src=\"" + Scope.Controller().GetUserCacheURL() +
                     "<name>\" frameborder=\"0\" scrolling=\"no\" width=\"275\"></iframe>");
  // The body takes the form's azure (#F0FFFF) because the control sets no frame colour. The action
  // ends with the track id 0 and then the session's application id.
  EXPECT_EQ(Doc,
            "<HTML><HEAD></HEAD><body topmargin=\"0\" leftmargin=\"0\" bgcolor=\"#F0FFFF\">"
            "\r\n  <form method=\"POST\" enctype=\"multipart/form-data\" name=\"HiddenSubmitForm\" "
            "onsubmit=\"KXTop().GSubmitting = true; KXTop().ShowBusy(true);\" action=\"/upload/0/" +
                Session->AppID() +
                "\">"
                "\r\n  <input type=\"file\" name=\"KXFILE1\" style=\"" +
                kIEFont +
                "height:21; width:275;\">"
                "\r\n  <input type=\"HIDDEN\" name=\"KX_ActionParam\" value=\"KXFILE1\">"
                "\r\n  <input type=\"HIDDEN\" name=\"KX_MainPageSubmitControl\">"
                "\r\n  <input type=\"HIDDEN\" name=\"KX_MainPageSubmitControlParam\">"
                "\r\n  <input type=\"HIDDEN\" name=\"KX_FileSize\" value=\"getFileLength('KXFILE1')\">"
                "</form></body></HTML>");
  EXPECT_TRUE(F->DoRefreshControl()) << "the upload address carries the track id";
}

TEST_F(FileTest, FrameColoursTrackingAndDisabledInput) {
  BlankForm().SetBGColor(clWebAZURE);
  auto* F = File();
  // The frame colour fills the frame's body and beats the form's colour. The control's own BGColor
  // goes to the file input as background-color.
  F->SetFrameBGColor(clWebRED);
  F->SetBGColor(clWebYELLOW);
  F->SetEnabled(false);
  // With hidden tracking, the action is a bare /upload. The session and track ids then travel as
  // hidden fields at the end of the form.
  Scope.Controller().SetSessionTrackingMethod(tmHidden);
  const std::string Doc = Frame(*F).second;
  EXPECT_NE(Doc.find("bgcolor=\"#FF0000\""), std::string::npos) << "the frame's own colour wins";
  EXPECT_NE(Doc.find("action=\"/upload\""), std::string::npos) << Doc;
  EXPECT_NE(Doc.find("<input type=\"file\" name=\"KXFILE1\" disabled=\"true\" DISABLED style=\"" + kIEFont +
                     "height:21; width:275;background-color:#FFFF00\">"),
            std::string::npos)
      << Doc;
  EXPECT_NE(Doc.find("<input type=\"HIDDEN\" name=\"KX_SessionID_\" value=\"" + Session->AppID() +
                     "\">\r\n  <input type=\"HIDDEN\" name=\"KX_TrackID_\" value=\"0\"></form>"),
            std::string::npos)
      << Doc;
  // The frame element's own style uses the full bounds (275 by 81), with no border and hidden
  // overflow.
  EXPECT_EQ(F->RenderStyle(nullptr), "z-index:100;width:275px;height:81px;" + kIEFont +
                                         "border-width:0;border-style:none;overflow:hidden;background-color: #FFFF00;");

  // With cookie tracking, the session id field is left out but the track id is still sent.
  Scope.Controller().SetSessionTrackingMethod(tmCookie);
  F->SetCss("upload");
  const std::string Cookie = Frame(*F).second;
  EXPECT_NE(Cookie.find("class=\"upload\""), std::string::npos) << Cookie;
  EXPECT_EQ(Cookie.find("KX_SessionID_"), std::string::npos);
  EXPECT_NE(Cookie.find("name=\"KX_TrackID_\" value=\"0\""), std::string::npos);
}

// The frame's body takes the colour of the control's parent region rather than the form's.
TEST_F(FileTest, OnExplorerTheFrameTakesItsParentsColour) {
  BlankForm().SetBGColor(clWebAZURE);
  auto* Region = Make<TKXRegion>("KXRegion1");
  Region->SetColor(clWebRED);
  auto* F = File();
  F->SetParent(Region);
  EXPECT_NE(Frame(*F).second.find("bgcolor=\"#FF0000\""), std::string::npos) << "the region's, not the form's";
  // When the parent has no colour, the body gets no bgcolor at all rather than falling back to the
  // form's azure.
  Region->SetColor(clNone);
  EXPECT_EQ(Frame(*F).second.find("bgcolor"), std::string::npos);
}

// Rendering on a form in partial update mode must throw EKXException with this exact message. FAIL
// catches the case where rendering returns normally.
TEST_F(FileTest, RefusedOnAPartialUpdateForm) {
  BlankForm().SetUpdateMode(umPartial);
  auto* F = File();
  try {
    Markup(*F);
    FAIL() << "rendered";
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Can't use TKXFile when using umPartial.");
  }
}

// The status script stays empty until an OnStatus handler is set. Once set, the update interval is
// written into the KXTimer call along with the callback name.
TEST_F(FileTest, StatusTimerOnlyWithOnStatus) {
  auto* F = File();
  EXPECT_EQ(F->AsyncStatusScript(), "");
  F->OnStatus = [](TKXComponent*, TSkStringList&) {};
  F->SetStatusUpdateInterval(500);
  EXPECT_EQ(F->AsyncStatusScript(), "KXTimer(true,500, \"KXFILE1.DoOnStatus\")");
}

TEST_F(FileTest, SafeBaseNameStripsWhatCouldLeaveTheFolder) {
  const struct {
    const char* Name;
    std::string Raw, Expected;
  } Cases[] = {
      {"plain", "a.txt", "a.txt"},
      {"windows path", "C:\\docs\\a.txt", "a.txt"},
      {"posix path", "/etc/passwd", "passwd"},
      {"climbing", "../../a.txt", "a.txt"},
      {"mixed separators", "x/..\\..//b.bin", "b.bin"},
      {"drive letter only prefix", "C:a.txt", "a.txt"},
      {"control characters", std::string("a\x01\nb\x7f.txt"), "ab.txt"},
      {"control character hiding a separator", std::string("..\x01/c"), "c"},
      {"dots inside are kept", "a..b.txt", "a..b.txt"},
      {"parent only", "..", ""},
      {"dot only", ".", ""},
      {"ends with a separator", "dir/", ""},
      {"empty", "", ""},
  };
  // SCOPED_TRACE labels a failure with the name of its case.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(TKXCustomFile::SafeBaseName(Case.Raw), Case.Expected);
  }
}

// Work becomes the current directory so that bare file names are written into it; the old
// directory is restored at the end.
TEST_F(FileTest, SaveToFileUnderTheBaseNameOfTheChosenFile) {
  TKXTempFolder Work;
  const fs::path Saved = fs::current_path();
  fs::current_path(Work.Path());
  auto* F = File();
  // With nothing uploaded, SaveToFile returns without writing or throwing.
  F->SaveToFile();   // nothing uploaded: nothing happens
  EXPECT_EQ(Work.CountFiles(), 0);

  auto Request = Upload("hello");
  // RestoreValue takes the path the client posted, but FileName reports only its safe base name,
  // "a.txt". ContentType comes from the assigned record.
  F->RestoreValue("C:\\docs\\a.txt");
  F->AssignUploadedFile(Request.get());
  EXPECT_EQ(F->FileName(), "a.txt");
  EXPECT_EQ(F->ContentType(), "text/plain");
  F->SaveToFile(F->FileName());
  EXPECT_EQ(ReadAll(Work.Path() + "/a.txt"), "hello");

  // A posted ".." or a lone control character reduces to an empty name. Saving under it, by
  // default or given explicitly, throws and leaves the one earlier file as the only one.
  F->RestoreValue("..");
  EXPECT_THROW(F->SaveToFile(), EKXException);
  F->RestoreValue(std::string("\x01"));
  EXPECT_THROW(F->SaveToFile(F->FileName()), EKXException);
  EXPECT_EQ(Work.CountFiles(), 1) << "an unusable name writes nothing";

  // A name the application chose is written where it points.
  fs::create_directory(Work.Path() + "/sub");
  // A name the application passes with folders is used as given, not reduced to its base name.
  F->SaveToFile(Work.Path() + "/sub/b.txt");
  EXPECT_EQ(ReadAll(Work.Path() + "/sub/b.txt"), "hello");
  TSkMemoryStream Stream;
  F->SaveToStream(Stream);
  EXPECT_EQ(Stream.DataString(), "hello");
  fs::current_path(Saved);
}

// Assigning a request's record shares its temporary file instead of copying it, so the folder
// holds exactly one file while both hold it.
TEST_F(FileTest, NoTemporaryFileOutlivesItsLastHolder) {
  auto* F = File();
  {
    auto Request = Upload("one");
    F->AssignUploadedFile(Request.get());
    EXPECT_EQ(Uploads.CountFiles(), 1) << "the copy shares the request's file";
  }
  // Destroying the request doesn't remove the file while the control still holds the record.
  EXPECT_EQ(Uploads.CountFiles(), 1) << "the control still holds it after the request";
  {
    auto Newer = Upload("two");
    // A newer upload replaces the old one, and the old temporary file is removed, so the count
    // stays at 1.
    F->AssignUploadedFile(Newer.get());
    EXPECT_EQ(Uploads.CountFiles(), 1) << "the replaced upload is gone";
  }
  // Assigning the control's own record back to itself must not release the file it is about to
  // keep.
  F->AssignUploadedFile(F->File());   // its own copy again: still held
  EXPECT_EQ(Uploads.CountFiles(), 1);
  TSkMemoryStream Stream;
  F->SaveToStream(Stream);
  EXPECT_EQ(Stream.DataString(), "two");
  // Assigning nullptr releases the record, and with it the file.
  F->AssignUploadedFile(nullptr);
  EXPECT_EQ(Uploads.CountFiles(), 0) << "no record, no file";

  auto Last = Upload("three");
  F->AssignUploadedFile(Last.get());
  Last.reset();
  // Deleting the form destroys the control and the upload it holds.
  delete Form;   // the control goes with its form
  Form = nullptr;
  EXPECT_EQ(Uploads.CountFiles(), 0);

  auto* Other = File();
  auto Kept = Upload("four");
  Other->AssignUploadedFile(Kept.get());
  Kept.reset();
  // Destroying the session also releases what its controls hold.
  Session.reset();   // ...and with its session
  SetCurrentSession(nullptr);
  EXPECT_EQ(Uploads.CountFiles(), 0);
}

// TakeUpload hands the record over once: afterwards the control reports no upload and an empty
// FileName, and a second take gives nullptr.
TEST_F(FileTest, AnUploadIsTakenOnceOrClearedAndSavedUnderAFreeSafeName) {
  auto* F = File();
  EXPECT_EQ(F->TakeUpload(), nullptr) << "nothing uploaded yet";
  auto Request = Upload("photo bytes", "C:\\phone\\..\\crash.jpg");
  F->RestoreValue("C:\\phone\\crash.jpg");
  F->AssignUploadedFile(Request.get());
  Request.reset();

  std::unique_ptr<THTTPFile> Taken = F->TakeUpload();
  ASSERT_NE(Taken, nullptr);
  EXPECT_FALSE(F->HasUpload());
  EXPECT_EQ(F->FileName(), "") << "the control says it has nothing";
  EXPECT_EQ(F->TakeUpload(), nullptr) << "handed over once";
  EXPECT_EQ(Uploads.CountFiles(), 1) << "the taken record holds the bytes";

  TKXTempFolder Claims;
  // SaveToFolder names the file by the safe base name of the record's own name ("crash.jpg"). When
  // that name is already taken, it adds -2 before the extension.
  EXPECT_EQ(Taken->SaveToFolder(Claims.Path(), Session->Environment()), Claims.Path() + "/crash.jpg");
  EXPECT_EQ(Taken->SaveToFolder(Claims.Path(), Session->Environment()), Claims.Path() + "/crash-2.jpg");
  EXPECT_EQ(ReadAll(Claims.Path() + "/crash-2.jpg"), "photo bytes");
  // The taken record is the last holder, so resetting it removes the temporary file.
  Taken.reset();
  EXPECT_EQ(Uploads.CountFiles(), 0) << "gone with its last holder";

  auto Second = Upload("two");
  F->AssignUploadedFile(Second.get());
  Second.reset();
  // ClearUpload drops the held record, and with it its temporary file.
  F->ClearUpload();
  EXPECT_FALSE(F->HasUpload());
  EXPECT_EQ(Uploads.CountFiles(), 0);
}

}  // namespace
