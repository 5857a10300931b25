/*
 * Exercises the multipart form parser. KXAddFileParser registers it in the fixture's parser table,
 * and a request given that table and a multipart POST type picks it to split the body into fields
 * and uploaded files. Uploaded data goes to temporary files in the upload folder, whose lifetime
 * follows the holder counts kept by KXTempFiles: copies of a file keep it, and the last release
 * deletes it. TTrickleRequest splits the body between RawContent and ReadClient to check that the
 * result is the same however much the transport has already read. TearDown fails any test that
 * leaves a file in the folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "content/KXFileParser.h"
#include "KXTestWebRequest.h"
#include "SkStream.h"
#include "SkStringList.h"

namespace fs = std::filesystem;

namespace {

// Every helper below writes the boundary XyZ that this type names.
const char kType[] = "multipart/form-data; boundary=XyZ";

std::string Field(const std::string& AName, const std::string& AValue) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + AName + "\"\r\n\r\n" + AValue + "\r\n";
}

// An empty AType leaves the part without a Content-Type line.
std::string FilePart(const std::string& AName, const std::string& AFileName, const std::string& AData,
                     const std::string& AType = "Content-Type: text/plain\r\n") {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + AName + "\"; filename=\"" + AFileName + "\"\r\n" + AType +
         "\r\n" + AData + "\r\n";
}

const char kEnd[] = "--XyZ--\r\n";

// Delivers only the first APrefix bytes as RawContent and the rest through ReadClient, one
// byte per call: a transport that had not read the whole body yet.
class TTrickleRequest : public TKXTestWebRequest {
public:
  // SetBody receives ABody before it is moved into FAll; in the other order SetBody would get a
  // moved-from string.
  TTrickleRequest(std::string ABody, size_t APrefix) : TKXTestWebRequest("POST", "/upload"), FPrefix(APrefix) {
    SetContentType(kType);
    SetBody(ABody);
    FAll = std::move(ABody);
  }
  std::string GetStringVariable(int AIndex) override {
    return AIndex == kRawContent ? FAll.substr(0, FPrefix) : TKXTestWebRequest::GetStringVariable(AIndex);
  }
  // Returns 0 for a zero or negative count and once every byte has been handed out.
  int ReadClient(void* ABuffer, int ACount) override {
    if (ACount <= 0 || FCursor >= FAll.size()) return 0;
    static_cast<char*>(ABuffer)[0] = FAll[FCursor++];
    return 1;
  }

private:
  std::string FAll;
  size_t FPrefix;
  // Starts right after the RawContent prefix. This relies on FPrefix being declared, and so
  // initialised, before FCursor.
  size_t FCursor = FPrefix;
};

class FileParserTest : public testing::Test {
protected:
  void SetUp() override {
    // The process ID and the test name make the folder unique to this test. It is emptied first in
    // case an earlier run left it behind.
    FFolder = fs::temp_directory_path() / ("kxupload-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FFolder);
    fs::create_directories(FFolder);
    Environment.Folders().Uploads = FFolder.string();
    // The upload folder is set before the parser is added to Parsers.
    KXAddFileParser(Parsers, Environment);
  }
  void TearDown() override {
    EXPECT_EQ(FilesInFolder(), 0) << "temporary files left behind";
    fs::remove_all(FFolder);
  }
  int FilesInFolder() const {
    return static_cast<int>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
  }
  // Only requests given Parsers can select the file parser; a request without them falls back to
  // the default parser.
  std::unique_ptr<TKXTestWebRequest> Post(const std::string& ABody, const std::string& AType = kType) {
    auto R = std::make_unique<TKXTestWebRequest>("POST", "/upload");
    R->SetContentParsers(&Parsers);
    R->SetContentType(AType);
    R->SetBody(ABody);
    return R;
  }
  // Returns the exception text, or an empty string when parsing succeeds.
  static std::string ErrorOf(TWebRequest& R) {
    try {
      R.ContentFields();
    } catch (const EKXException& E) {
      return E.what();
    }
    return "";
  }

  fs::path FFolder;
  TKXEnvironment Environment;
  TContentParsers Parsers;
};

}  // namespace

TEST_F(FileParserTest, FieldsAndFiles) {
  const std::string Body = Field("a", "1") + FilePart("f", "x.txt", "hello") + kEnd;
  // 17 bytes end inside the first part's Content-Disposition line, so the parser must fetch the
  // rest through ReadClient. A prefix of 0 leaves the whole body to ReadClient.
  for (size_t Prefix : {Body.size(), size_t(0), size_t(17)}) {
    SCOPED_TRACE("RawContent holds " + std::to_string(Prefix) + " bytes");
    {
      TTrickleRequest R(Body, Prefix);
      R.SetContentParsers(&Parsers);
      ASSERT_EQ(R.ContentParser().ClassName(), std::string("TKXFileParser"));
      EXPECT_EQ(R.ContentFields().Lines(), (std::vector<std::string>{"a=1", "f=x.txt"}));
      ASSERT_EQ(R.Files().Count(), 1);
      auto& F = static_cast<THTTPFile&>(R.Files().Item(0));
      EXPECT_EQ(F.FieldName(), "f");
      EXPECT_EQ(F.FileName(), "x.txt");
      // The content type keeps the blank after the header's colon. FileSize stays -1 while Size
      // gives the 5 bytes stored.
      EXPECT_EQ(F.ContentType(), " text/plain");
      EXPECT_EQ(F.FileSize(), -1);
      EXPECT_EQ(F.Size(), 5);
      EXPECT_EQ(F.Stream()->ReadAll(), "hello");
      EXPECT_EQ(fs::path(F.TmpStreamName()).parent_path(), FFolder);
      EXPECT_EQ(fs::path(F.TmpStreamName()).filename().string().substr(0, 3), "MIM");
      EXPECT_EQ(FilesInFolder(), 1);
    }
    EXPECT_EQ(FilesInFolder(), 0);
  }
}

TEST_F(FileParserTest, FieldValuesKeepEveryByte) {
  const struct {
    const char* Name;
    std::string Value;
  } Cases[] = {
      {"leading blank", " kqzv"},
      {"blanks at both ends", "  abc  "},
      {"UTF-8 one character per byte", "Powr\xc3\xb3t \xc5\x82\xc3\xb3" "d\xc5\xba"},
      {"CR LF inside", "line1\r\nline2\r\n"},
      {"empty", ""},
  };
  // Each value must come back byte for byte, with no trimming of blanks and no loss of the CR LF
  // inside it.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto R = Post(Field("t", C.Value) + kEnd);
    EXPECT_EQ(R->ContentFields().Lines(), std::vector<std::string>{"t=" + C.Value});
  }
}

TEST_F(FileParserTest, PartKinds) {
  const std::string Body = FilePart("bin", "raw.dat", std::string("\r\n\x00\xff\r\n", 6), "") +      // no Content-Type line
                           FilePart("none", "", "", "Content-Type: application/octet-stream\r\n") +  // no file chosen
                           "--XyZ\r\nContent-Disposition: form-data; name=\"typed\"\r\nContent-Type: text/plain\r\n\r\n"
                           "v\r\n" +
                           "--XyZ\r\nContent-Disposition: form-data; filename=\"anon.txt\"\r\n\r\nlost\r\n" +  // nameless
                           FilePart("e", "empty.txt", "") + kEnd;
  auto R = Post(Body);
  // The part with no name gives neither a field nor a file. The part with an empty file name gives
  // a field but no file, which leaves two files.
  EXPECT_EQ(R->ContentFields().Lines(), (std::vector<std::string>{"bin=raw.dat", "none=", "typed=v", "e=empty.txt"}));
  ASSERT_EQ(R->Files().Count(), 2);
  auto& Bin = static_cast<THTTPFile&>(R->Files().Item(0));
  // A file part with no Content-Type line is given application/octet-stream.
  EXPECT_EQ(Bin.ContentType(), "application/octet-stream");
  EXPECT_EQ(Bin.Stream()->ReadAll(), std::string("\r\n\x00\xff\r\n", 6));
  EXPECT_EQ(static_cast<THTTPFile&>(R->Files().Item(1)).Size(), 0);
  EXPECT_EQ(FilesInFolder(), 2);
}

TEST_F(FileParserTest, ChosenOnlyForMultipartPosts) {
  const struct {
    const char* Name;
    const char* Method;
    const char* Type;
    bool Chosen;
  } Cases[] = {
      {"multipart POST", "POST", "multipart/form-data; boundary=XyZ", true},
      {"any case, blank before the separator", "POST", "Multipart/Form-Data ; boundary=XyZ", true},
      {"multipart GET", "GET", "multipart/form-data; boundary=XyZ", false},
      {"form POST", "POST", "application/x-www-form-urlencoded", false},
      {"other multipart", "POST", "multipart/mixed; boundary=XyZ", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXTestWebRequest R(C.Method);
    R.SetContentParsers(&Parsers);
    R.SetContentType(C.Type);
    EXPECT_EQ(R.ContentParser().ClassName() == std::string("TKXFileParser"), C.Chosen);
  }
  // The second registration adds no entry, so the first Remove succeeds and the next finds
  // nothing.
  KXAddFileParser(Parsers, Environment);   // a second call adds nothing more
  TKXTestWebRequest R("POST");
  R.SetContentType(kType);
  EXPECT_STREQ(R.ContentParser().ClassName(), "TContentParser") << "a request without its server's parsers";
  EXPECT_TRUE(Parsers.Remove("TKXFileParser"));
  EXPECT_FALSE(Parsers.Remove("TKXFileParser"));
}

TEST_F(FileParserTest, MalformedBodiesLeaveNothingBehind) {
  const std::string Good = FilePart("f", "x.txt", "hello");
  const struct {
    const char* Name;
    std::string Type;
    std::string Body;
    std::string Message;
  } Cases[] = {
      {"no boundary parameter", "multipart/form-data", Good + kEnd,
       "Malformed multipart body: no boundary in the content type"},
      {"wrong boundary", "multipart/form-data; boundary=Other", Good + kEnd,
       "Malformed multipart body: boundary delimiter not found"},
      {"truncated file part", kType, Good + FilePart("g", "y.txt", "partial"),
       "Malformed multipart body: closing boundary delimiter not found"},
      {"header block without an end", kType, Good + "--XyZ\r\nContent-Disposition: form-data; name=\"a\"",
       "Malformed multipart body: part header block without an end"},
      {"huge part header", kType, Good + "--XyZ\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\nv\r\n" + kEnd,
       "Malformed multipart body: part header larger than 16384 bytes"},
      {"junk after a delimiter", kType, Good + "--XyZjunk\r\n\r\n" + kEnd,
       "Malformed multipart body: invalid text after a boundary delimiter"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each body is parsed once with the whole of it in RawContent and once entirely through
    // ReadClient, and both must give the same message. The 20000-byte header line exceeds the
    // 16384-byte limit its message names.
    for (size_t Prefix : {C.Body.size(), size_t(0)}) {
      TTrickleRequest R(C.Body, Prefix);
      R.SetContentParsers(&Parsers);
      R.SetContentType(C.Type);
      EXPECT_EQ(ErrorOf(R), C.Message);
      EXPECT_EQ(FilesInFolder(), 0);
      // Never a silent success later on.
      EXPECT_THROW(R.Files(), EKXException);
      EXPECT_EQ(ErrorOf(R), C.Message);
    }
  }
  auto Empty = Post("");   // nothing posted at all: no fields, no error
  EXPECT_TRUE(Empty->ContentFields().Empty());
}

TEST_F(FileParserTest, SharedTemporaryFiles) {
  auto R = Post(FilePart("f", "x.txt", "hello") + kEnd);
  // The parser shares its file list. FindFile("F") finds the part named "f", so the lookup ignores
  // case.
  auto& Parser = static_cast<TKXFileParser&>(R->ContentParser());
  std::shared_ptr<THTTPFiles> Files = Parser.SharedHTTPFiles();
  THTTPFile* Original = Files->FindFile("F");
  ASSERT_NE(Original, nullptr);
  EXPECT_EQ(Files->FindFile("g"), nullptr);
  const std::string Name = Original->TmpStreamName();
  // Copying a file adds a second holder of the same temporary file, hence the count of 2.
  auto Copy = std::make_unique<THTTPFile>(*Original);
  EXPECT_EQ(KXTempFiles().Holders(Name), 2);
  EXPECT_EQ(Copy->FileName(), "x.txt");

  Files.reset();
  R.reset();   // the request's record goes: the control's copy keeps the file
  EXPECT_TRUE(fs::exists(Name));
  EXPECT_EQ(Copy->Stream()->ReadAll(), "hello");

  // The save folder is removed right afterwards, so TearDown finds nothing there once the copy is
  // gone.
  const fs::path Saved = FFolder / "saved" / "a.txt";
  fs::create_directories(Saved.parent_path());
  Copy->SaveToFile(Saved.string(), Environment);
  EXPECT_EQ(TSkFileStream(Saved.string(), TSkFileMode::fmOpenRead).ReadAll(), "hello");
  fs::remove_all(Saved.parent_path());
  TSkMemoryStream Target("ab");
  // SaveToStream writes at the stream's position: placed after "ab", it appends, giving "abhello".
  Target.SetPosition(2);
  Copy->SaveToStream(Target);
  EXPECT_EQ(Target.DataString(), "abhello");

  // Dropping the last holder deletes the file and brings its holder count to zero.
  Copy.reset();
  EXPECT_FALSE(fs::exists(Name));
  EXPECT_EQ(KXTempFiles().Holders(Name), 0);
}

TEST_F(FileParserTest, TemporaryFileTable) {
  const std::string Name = (FFolder / "MIMtable.tmp").string();
  std::ofstream(Name) << "x";
  // Two Takes need two Releases: the file survives the first and is deleted by the second, and a
  // third Release throws.
  KXTempFiles().Take(Name);
  KXTempFiles().Take(Name);
  KXTempFiles().Release(Name);
  EXPECT_TRUE(fs::exists(Name));
  KXTempFiles().Release(Name);
  EXPECT_FALSE(fs::exists(Name));
  try {
    KXTempFiles().Release(Name);
    ADD_FAILURE() << "no exception";
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Incorrect unlock");
  }
}

TEST_F(FileParserTest, UploadFolderThatCannotTakeFiles) {
  // A missing upload folder makes the whole parse fail with the cache-folder message, and the
  // folder is not created.
  Environment.Folders().Uploads = (FFolder / "missing").string();
  auto R = Post(Field("a", "1") + FilePart("f", "x.txt", "hello") + kEnd);
  EXPECT_EQ(ErrorOf(*R),
            "An error occurred while writing to the Cache Directory, please make sure the permissions are set correctly.");
  EXPECT_FALSE(fs::exists(FFolder / "missing"));
}
