/*
 * Tests the render stream in both of its storages, memory and a temporary file, and expects the
 * same results from each for writing, seeking, resizing, extracting, copying and adopting. A
 * fixture gives each test a folder of its own, named by process and test, and removes it before
 * and after. Further tests cover tags rendering buffers, conversion for an 8-bit page encoding,
 * the temporary file's place and lifetime, and failure when the folder is blocked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/KXException.h"
#include "render/KXHTMLTag.h"
#include "core/KXStreams.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder of the test's own for file-backed streams.
class RenderSettingsTest : public testing::Test {
protected:
  // Removing the folder first clears whatever an earlier run with the same process id and test
  // name left behind.
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kxstreams-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string Dir() const { return FDir.string(); }
  fs::path FDir;
};

// Rewinds first, so the whole stream comes back whatever its position, then cuts the result to the
// count actually read.
std::string ReadAll(TSkStream& S) {
  S.SetPosition(0);
  std::string R(static_cast<size_t>(S.Size()), '\0');
  R.resize(static_cast<size_t>(S.Read(R.data(), static_cast<int64_t>(R.size()))));
  return R;
}

}  // namespace

using RenderStreamTest = RenderSettingsTest;

TEST_F(RenderStreamTest, ExtractReturnsTextAndEmpties) {
  for (TKXRendering Storage : {rnInMemory, rnInFile}) {
    SCOPED_TRACE(Storage == rnInMemory ? "memory" : "file");
    TKXRenderStream S(Storage, true, Dir());
    EXPECT_EQ(S.Extract(), "");
    S.WriteString("");
    EXPECT_EQ(S.Size(), 0);
    S.WriteString("zażółć");
    EXPECT_EQ(S.Size(), 10);   // UTF-8 bytes
    EXPECT_EQ(S.Extract(), "zażółć");
    // Extract leaves the stream empty, and the stream still takes new writes after that.
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(S.Extract(), "");
    S.WriteString("again");
    EXPECT_EQ(S.Extract(), "again");
  }
}

TEST_F(RenderStreamTest, ReadWriteSeekAndSize) {
  for (TKXRendering Storage : {rnInMemory, rnInFile}) {
    SCOPED_TRACE(Storage == rnInMemory ? "memory" : "file");
    TKXRenderStream S(Storage, true, Dir());
    S.WriteString("abcdef");
    EXPECT_EQ(S.Seek(2, TSkSeekOrigin::soBeginning), 2);
    S.Write("XY", 2);
    EXPECT_EQ(S.Position(), 4);
    EXPECT_EQ(S.Seek(-1, TSkSeekOrigin::soEnd), 5);
    char C = 0;
    EXPECT_EQ(S.Read(&C, 1), 1);
    EXPECT_EQ(C, 'f');
    // At the end of the stream a read returns 0 rather than failing.
    EXPECT_EQ(S.Read(&C, 1), 0);
    // abcdef with XY written at 2 becomes abXYef; cutting the size to 3 leaves abX, and ! written
    // at the end gives abX!.
    S.SetSize(3);
    EXPECT_EQ(S.Size(), 3);
    S.Seek(0, TSkSeekOrigin::soEnd);
    S.WriteString("!");
    EXPECT_EQ(ReadAll(S), "abX!");
  }
}

TEST_F(RenderStreamTest, WriteRenderStreamCopiesFromTheStart) {
  for (TKXRendering Storage : {rnInMemory, rnInFile}) {
    SCOPED_TRACE(Storage == rnInMemory ? "memory" : "file");
    TKXRenderStream Source(Storage, true, Dir());
    Source.WriteString("<b>x</b>");
    Source.Seek(3, TSkSeekOrigin::soBeginning);
    TKXRenderStream Target(Storage == rnInMemory ? rnInFile : rnInMemory, true, Dir());
    Target.WriteString(">");
    // The source is copied from its first byte whatever its position, and its position and size
    // are left as they were.
    Target.WriteRenderStream(Source);
    EXPECT_EQ(Source.Position(), 3);
    EXPECT_EQ(Source.Size(), 8);
    // Copying a stream into itself doubles it: >&lt;b&gt;x&lt;/b&gt; becomes
    // >&lt;b&gt;x&lt;/b&gt;>&lt;b&gt;x&lt;/b&gt;.
    Target.WriteRenderStream(Target);
    EXPECT_EQ(Target.Extract(), "><b>x</b>><b>x</b>");
  }
}

TEST_F(RenderStreamTest, AdoptRenderStreamMovesTheBytesAndEmptiesTheSource) {
  // Into an empty memory stream the memory changes hands; anything else is a copy. Either way
  // the target continues at its end and the source is left empty and usable.
  for (TKXRendering From : {rnInMemory, rnInFile})
    for (TKXRendering To : {rnInMemory, rnInFile})
      for (bool TargetEmpty : {true, false}) {
        SCOPED_TRACE(std::string(From == rnInMemory ? "memory" : "file") + " into " +
                     (To == rnInMemory ? "memory" : "file") + (TargetEmpty ? ", empty" : ", written"));
        TKXRenderStream Source(From, true, Dir()), Target(To, true, Dir());
        Source.WriteString("<b>ü</b>");
        Source.Seek(2, TSkSeekOrigin::soBeginning);
        if (!TargetEmpty) Target.WriteString(">");
        Target.AdoptRenderStream(Source);
        // The position set on the source before adopting does not limit what moves; afterwards the
        // source has size and position 0.
        EXPECT_EQ(Source.Size(), 0);
        EXPECT_EQ(Source.Position(), 0);
        Target.WriteString("!");
        EXPECT_EQ(Target.Extract(), std::string(TargetEmpty ? "" : ">") + "<b>ü</b>!");
        Source.WriteString("again");
        EXPECT_EQ(Source.Extract(), "again");
      }
  TKXRenderStream Self(rnInMemory);
  Self.WriteString("x");
  // Adopting a stream into itself leaves its content as it was.
  Self.AdoptRenderStream(Self);
  EXPECT_EQ(Self.Extract(), "x");
}

TEST_F(RenderStreamTest, AdoptedBufferRendersLikeACopiedOne) {
  TKXRenderStream Bytes(rnInMemory);
  Bytes.WriteString("<i>x</i>");
  TKXHTMLTag Div("div");
  // AdoptBuffer takes the bytes out of the stream, while AddBuffer below copies them, and both
  // render the same.
  Div.Contents().AdoptBuffer(Bytes);
  EXPECT_EQ(Bytes.Size(), 0);
  Bytes.WriteString("<u>y</u>");
  Div.Contents().AddBuffer(Bytes);
  EXPECT_EQ(Div.Render(), "<div><i>x</i><u>y</u></div>");
  EXPECT_EQ(Div.Render(), "<div><i>x</i><u>y</u></div>");   // rendering does not use the bytes up
}

TEST_F(RenderStreamTest, ReserveChangesNothingVisible) {
  for (TKXRendering Storage : {rnInMemory, rnInFile}) {
    SCOPED_TRACE(Storage == rnInMemory ? "memory" : "file");
    TKXRenderStream S(Storage, true, Dir());
    S.WriteString("ab");
    S.Seek(1, TSkSeekOrigin::soBeginning);
    // Reserve only makes room; size, position and bytes stay the same, so the X overwrites the b
    // at position 1.
    S.Reserve(1 << 16);
    EXPECT_EQ(S.Size(), 2);
    EXPECT_EQ(S.Position(), 1);
    S.WriteString("X");
    EXPECT_EQ(S.Extract(), "aX");
  }
}

// A page in ISO-8859-1 holds one byte per character: its own text and the UTF-8 pieces that join
// it are converted, and a UTF-8 stream that takes the page converts back.
TEST_F(RenderStreamTest, EightBitPageConvertsItsTextAndThePiecesThatJoinIt) {
  // The comparison with "UTF-8" is exact: a lower-case name is taken for an 8-bit code page.
  EXPECT_FALSE(TKXRenderSettings{"utf-8"}.UTF8());
  EXPECT_TRUE(TKXRenderSettings{"UTF-8"}.UTF8());
  // Settings with no encoding count as UTF-8.
  EXPECT_TRUE(TKXRenderSettings{}.UTF8());
  for (TKXRendering Storage : {rnInMemory, rnInFile}) {
    SCOPED_TRACE(Storage == rnInMemory ? "memory" : "file");
    TKXRenderStream Page(TKXRenderSettings{"ISO-8859-1", Storage}, Dir());
    Page.WriteString("café ");
    // café and a blank take five bytes here, with é as one byte against two in UTF-8.
    EXPECT_EQ(Page.Size(), 5);
    TKXRenderStream Piece;
    Piece.WriteString("größe");
    Page.WriteRenderStream(Piece);
    TKXRenderStream Moved;
    Moved.WriteString(" ñ");
    Page.AdoptRenderStream(Moved);
    EXPECT_EQ(Moved.Size(), 0);
    TKXRenderStream Back;
    Back.WriteRenderStream(Page);
    // Copying into a UTF-8 stream turns the page back into UTF-8, while TakeBytes returns the
    // page's raw single bytes.
    EXPECT_EQ(Back.Extract(), "café größe ñ");
    EXPECT_EQ(Page.TakeBytes(), "caf\xE9 gr\xF6\xDF" "e \xF1");
  }
}

TEST_F(RenderStreamTest, TemporaryFileLivesWithTheStream) {
  std::string Name;
  {
    // With an empty encoding and file storage the stream keeps a temporary file, which
    // StorageStream exposes.
    TKXRenderStream S(TKXRenderSettings{"", rnInFile}, Dir());
    auto* File = dynamic_cast<TTempFileStream*>(&S.StorageStream());
    ASSERT_NE(File, nullptr);
    Name = File->FileName();
    const fs::path P(Name);
    EXPECT_EQ(P.parent_path(), FDir / "temp");
    EXPECT_EQ(P.filename().string().rfind("SWK", 0), 0u) << Name;
    S.WriteString("page");
    // Reading the file while the stream is still open shows that the write has already reached the
    // disk.
    std::ifstream In(Name);
    std::string OnDisk;
    std::getline(In, OnDisk);
    EXPECT_EQ(OnDisk, "page");

    TTempFileStream Other(Dir());   // a second stream gets a file of its own
    EXPECT_NE(Other.FileName(), Name);
  }
  // Leaving the scope destroys the stream and deletes its file with it.
  EXPECT_FALSE(fs::exists(Name));
}

TEST_F(RenderStreamTest, TagsRenderIntoFileStreams) {
  TKXHTMLTag Div("div");
  TKXRenderStream Bytes(rnInFile, true, Dir());
  Bytes.WriteString("<i>ü</i>");
  Div.Contents().AddBuffer(Bytes);
  Div.Contents().AddTag("br");
  TKXRenderStream Page(rnInFile, true, Dir());
  Div.Render(Page);
  // The file-backed buffer is copied into a file-backed page with the br tag after it, and br
  // renders with no closing tag.
  EXPECT_EQ(Page.Extract(), "<div><i>ü</i><br></div>");
}

TEST_F(RenderStreamTest, UnusableFolderFails) {
  // A plain file at the path passed as the folder makes the file-backed stream's constructor throw
  // EKXException.
  std::ofstream(FDir.string() + ".file") << "x";   // a file where the folder should go
  const std::string Blocked = FDir.string() + ".file";
  EXPECT_THROW(TKXRenderStream S(rnInFile, true, Blocked), EKXException);
  fs::remove(Blocked);
}
