/*
 * Tests TKXMultipartReader, a push parser: Feed takes a body in chunks, Finish marks its end, and
 * parts come out through the OnPartBegin, OnPartData and OnPartEnd callbacks. Transcript turns
 * these callbacks into one string, so each case states its whole outcome in a single value. The
 * same body is fed whole, byte by byte, and in other piece sizes to show the output does not
 * depend on where chunks split. The static helpers BoundaryFromContentType and ParsePartHeader are
 * tested on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "content/KXMultipartReader.h"

namespace {

// Feeds ABody in pieces of AStep bytes (0: whole) and writes what the reader reported as
// "[name|file|type]{data}" per part, then "!" and the error on rejection.
std::string Transcript(std::string_view ABoundary, std::string_view ABody, size_t AStep, size_t AMaxHeader = 0,
                       int AMaxParts = 0) {
  TKXMultipartReader R(ABoundary);
  // A limit of 0 leaves the reader's own limit unchanged.
  if (AMaxHeader) R.SetMaxPartHeaderSize(AMaxHeader);
  if (AMaxParts) R.SetMaxParts(AMaxParts);
  std::string T;
  R.OnPartBegin = [&](const TKXPartHeader& H) {
    // "-" marks an absent file name or content type, so a present but empty value stays
    // distinguishable.
    T += "[" + H.Name + "|" + (H.HasFileName ? H.FileName : "-") + "|" + (H.HasContentType ? H.ContentType : "-") + "]{";
  };
  R.OnPartData = [&](std::string_view D) { T += D; };
  R.OnPartEnd = [&] { T += "}"; };
  TKXMultipartResult Result = TKXMultipartResult::NeedMore;
  // Step 0 becomes size + 1, so one substr takes the whole body.
  const size_t Step = AStep ? AStep : ABody.size() + 1;
  // Feeding stops as soon as Feed reports Complete or Rejected, so later bytes are never fed.
  for (size_t I = 0; I < ABody.size() && Result == TKXMultipartResult::NeedMore; I += Step)
    Result = R.Feed(ABody.substr(I, Step));
  // Finish is called after Complete as well, and only a rejection skips it.
  if (Result != TKXMultipartResult::Rejected) Result = R.Finish();
  if (Result == TKXMultipartResult::Rejected) T += "!" + R.ErrorMessage();
  return T;
}

// A plain field followed by a file part with a content type, ended by the closing delimiter
// "--XyZ--".
const char kFieldAndFile[] =
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"a\"\r\n\r\n"
    "1\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\n"
    "Content-Type: text/plain\r\n\r\n"
    "hello\r\n"
    "--XyZ--\r\n";

}  // namespace

TEST(MultipartReader, WellFormedBodies) {
  // The expected values keep the blank after "Content-Type:", keep delimiter-like runs such as
  // "--XyQ" and "--Xy\r" as data, and drop the preamble, the blanks after a delimiter and the
  // epilogue.
  const struct {
    const char* Name;
    std::string Boundary, Body, Expected;
  } Cases[] = {
      {"field and file", "XyZ", kFieldAndFile, "[a|-|-]{1}[f|x.txt| text/plain]{hello}"},
      {"CR LF and near-delimiters inside data", "XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"b\"\r\n\r\n"
       "\r\n\r\n--XyQ\r\n--Xy\r\r\n-\r\n\r\n--XyZ--",
       "[f|b|-]{\r\n\r\n--XyQ\r\n--Xy\r\r\n-\r\n}"},
      {"empty file and empty field", "b",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"e.bin\"\r\n\r\n\r\n"
       "--b\r\nContent-Disposition: form-data; name=\"g\"\r\n\r\n\r\n--b--",
       "[f|e.bin|-]{}[g|-|-]{}"},
      {"preamble, padding and epilogue", "b",
       "ignored preamble\r\n--b \t\r\nContent-Disposition: form-data; name=x\r\n\r\nv\r\n--b--\r\ntrailing junk --b",
       "[x|-|-]{v}"},
      {"part without headers", "b", "--b\r\n\r\nraw\r\n--b--", "[|-|-]{raw}"},
      {"blanks and high bytes kept", "b", "--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n  \xc5\x82 \r\n--b--",
       "[t|-|-]{  \xc5\x82 }"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Steps 0, 1 and 7 must give identical transcripts.
    EXPECT_EQ(Transcript(C.Boundary, C.Body, 0), C.Expected);
    EXPECT_EQ(Transcript(C.Boundary, C.Body, 1), C.Expected);
    EXPECT_EQ(Transcript(C.Boundary, C.Body, 7), C.Expected);
  }
}

TEST(MultipartReader, MalformedBodiesAreRejected) {
  // The part lacks its ending delimiter; the cases append to it or repeat it.
  const std::string Part = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1";
  const struct {
    const char* Name;
    std::string Body;
    std::string Message;
    // A default of 0 leaves that limit unset in Transcript.
    size_t MaxHeader = 0;
    int MaxParts = 0;
  } Cases[] = {
      {"no delimiter at all", "a=1&b=2", "Malformed multipart body: boundary delimiter not found"},
      {"wrong boundary", "--other\r\n\r\nx\r\n--other--", "Malformed multipart body: boundary delimiter not found"},
      {"text after a delimiter", "--b junk\r\n\r\nx\r\n--b--",
       "Malformed multipart body: invalid text after a boundary delimiter"},
      {"single dash after a delimiter", "--b-x", "Malformed multipart body: invalid text after a boundary delimiter"},
      {"header block without an end", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n",
       "Malformed multipart body: part header block without an end"},
      {"truncated part", Part, "Malformed multipart body: closing boundary delimiter not found"},
      {"truncated after a delimiter", Part + "\r\n--b", "Malformed multipart body: closing boundary delimiter not found"},
      {"huge part header", "--b\r\nX-Long: " + std::string(200, 'x') + "\r\n\r\nv\r\n--b--",
       "Malformed multipart body: part header larger than 100 bytes", 100},
      {"too many parts", Part + "\r\n" + Part + "\r\n" + Part + "\r\n--b--", "Malformed multipart body: more than 2 parts",
       0, 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The error must match both when the body arrives whole and when it arrives byte by byte.
    for (size_t Step : {0, 1}) {
      const std::string T = Transcript("b", C.Body, Step, C.MaxHeader, C.MaxParts);
      // ASSERT ends this case when there was no rejection, showing the transcript instead.
      ASSERT_NE(T.find('!'), std::string::npos) << T;
      EXPECT_EQ(T.substr(T.find('!') + 1), C.Message);
    }
  }
}

TEST(MultipartReader, DataNeverLosesOrGainsBytes) {
  // Self-overlapping boundaries over a tiny alphabet: every way a partial match can fail.
  std::mt19937 Rng(20240611);
  // The data uses the characters the delimiters are made of, so partial delimiter matches are
  // frequent.
  const char Alphabet[] = "\r\n-a";
  // Each boundary can overlap itself, so a failed partial match may already be the start of a real
  // one.
  for (const std::string Boundary : {"a", "a-a", "-\r\n--a", "aa-aa"}) {
    const std::string Delimiter = "\r\n--" + Boundary;
    for (int Round = 0; Round < 300; ++Round) {
      std::string Data;
      const int Len = static_cast<int>(Rng() % 40);
      for (int I = 0; I < Len; ++I) Data += Alphabet[Rng() % 4];
      // A round is skipped when its data holds the delimiter, or forms one with the start of the
      // closing delimiter, because the part would then end early.
      if ((Data + "\r\n--").find(Delimiter) != std::string::npos) continue;
      // The opening delimiter is followed by an empty header block, so the expected part has an
      // empty name.
      const std::string Body = "--" + Boundary + "\r\n\r\n" + Data + Delimiter + "--";
      SCOPED_TRACE(testing::PrintToString(Body));
      // Whole, byte by byte, and in pieces whose ends fall anywhere in a delimiter.
      for (const size_t Step : {size_t{0}, size_t{1}, size_t{2 + Rng() % 9}})
        EXPECT_EQ(Transcript(Boundary, Body, Step), "[|-|-]{" + Data + "}") << "pieces of " << Step;
    }
  }
}

TEST(MultipartReader, LongDataIsReportedInPieces) {
  // One chunk holding a whole upload, as a buffered body arrives: its data still comes in pieces.
  const std::string Data(300000, 'x');
  TKXMultipartReader R("b");
  size_t Total = 0, Largest = 0;
  R.OnPartData = [&](std::string_view D) {
    Total += D.size();
    Largest = std::max(Largest, D.size());
  };
  // Complete comes from the closing delimiter alone; Finish is never called.
  EXPECT_EQ(R.Feed("--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n" + Data + "\r\n--b--"),
            TKXMultipartResult::Complete);
  EXPECT_EQ(Total, Data.size());
  // The 300000 bytes arrive in several callbacks of at most 65536 bytes, not as one view.
  EXPECT_LE(Largest, 65536u);
}

TEST(MultipartReader, BoundaryFromContentType) {
  const struct {
    const char* Name;
    const char* ContentType;
    const char* Boundary;
  } Cases[] = {
      {"unquoted", "multipart/form-data; boundary=----WebKitFormBoundaryA1", "----WebKitFormBoundaryA1"},
      {"quoted", "multipart/form-data; boundary=\"a b;c\"", "a b;c"},
      {"after another parameter, any case", "Multipart/Form-Data; charset=utf-8; BOUNDARY = xyz ", "xyz"},
      {"missing", "multipart/form-data", ""},
      {"empty", "multipart/form-data; boundary=", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(TKXMultipartReader::BoundaryFromContentType(C.ContentType), C.Boundary);
  }
}

TEST(MultipartReader, PartHeaders) {
  // FileSize is -1 when filesize is absent or unquoted. A quoted file name loses any folder or
  // drive prefix, while an unquoted one is kept as written.
  const struct {
    const char* Name;
    const char* Block;
    const char* FieldName;
    const char* FileName;
    int64_t FileSize;
    const char* ContentType;
  } Cases[] = {
      {"quoted client path loses its folder", "Content-Disposition: form-data; name=\"f\"; filename=\"C:\\docs\\a.txt\"",
       "f", "a.txt", -1, ""},
      {"unquoted client path stays", "Content-Disposition: form-data; name=f; filename=C:\\docs\\a.txt", "f",
       "C:\\docs\\a.txt", -1, ""},
      {"drive colon", "Content-Disposition: form-data; name=\"f\"; filename=\"D:a.txt\"", "f", "a.txt", -1, ""},
      {"separator inside quotes", "Content-Disposition: form-data; name=\"f\"; filename=\"a;b.txt\"", "f", "a;b.txt",
       -1, ""},
      {"quoted filesize", "Content-Disposition: form-data; name=\"f\"; filename=\"a\"; filesize=\"42\"", "f", "a", 42,
       ""},
      {"unquoted filesize ignored", "Content-Disposition: form-data; name=\"f\"; filename=\"a\"; filesize=42", "f", "a",
       -1, ""},
      {"content type as it stands, any header case",
       "content-disposition: form-data; name=\"f\"; filename=\"a\"\r\ncontent-type: text/plain; charset=utf-8", "f", "a",
       -1, " text/plain; charset=utf-8"},
      {"other headers ignored", "Content-Disposition: form-data; name=\"n\"\r\nContent-Transfer-Encoding: binary", "n",
       "", -1, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The block is the header lines joined by CR LF, without the blank line that ends them.
    const TKXPartHeader H = TKXMultipartReader::ParsePartHeader(C.Block);
    EXPECT_EQ(H.Name, C.FieldName);
    EXPECT_EQ(H.FileName, C.FileName);
    EXPECT_EQ(H.FileSize, C.FileSize);
    EXPECT_EQ(H.ContentType, C.ContentType);
  }
}
