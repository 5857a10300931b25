/*
 * Table-driven tests of TSkHTTPRequestParser. Each raw request is fed whole and then one byte at a
 * time, and both ways must give the same result, rejection reason and number of unread body bytes.
 * Other tests check how the request line and header lines are split, which status each refusal
 * maps to, and that the caps can be set and the parser reused after Reset.
 */
#include <gtest/gtest.h>

#include "SkHTTPRequestParser.h"

namespace {

// Lines(2) gives "X-H0: v\r\nX-H1: v\r\n".
std::string Lines(int ACount) {
  std::string R;
  for (int I = 0; I < ACount; ++I) R += "X-H" + std::to_string(I) + ": v\r\n";
  return R;
}

// Feeds whole or one byte at a time; returns the result and how much was left for the body.
TSkFeedResult FeedAll(TSkHTTPRequestParser& P, const std::string& ARaw, bool AByteWise, size_t& ALeft) {
  // Starting at NeedMore means an empty raw string returns NeedMore without feeding anything.
  TSkFeedResult R = TSkFeedResult::NeedMore;
  size_t Pos = 0;
  // The loop stops at the first result other than NeedMore. Pos advances by Consumed, not by N, so
  // bytes the parser did not take stay counted: after "...\r\n\r\nabc", ALeft is 3.
  while (Pos < ARaw.size() && R == TSkFeedResult::NeedMore) {
    const size_t N = AByteWise ? 1 : ARaw.size() - Pos;
    R = P.Feed(std::string_view(ARaw).substr(Pos, N));
    Pos += P.Consumed();
  }
  ALeft = ARaw.size() - Pos;
  return R;
}

}  // namespace

TEST(SkHTTPRequestParser, OutcomesWholeAndByteByByte) {
  // The caps are tested at their edges. 1025 header lines pass and 1026 are refused. "GET /" plus
  // " HTTP/1.1" is 14 bytes, so 16384 - 14 'a's makes the request line exactly 16384 bytes. The
  // five header lines of about 16000 bytes each stay under the line cap but add up to more than
  // 65536.
  const struct {
    const char* Name;
    std::string Raw;
    TSkFeedResult Result;
    TSkRequestReject Reject;
    size_t BodyLeft;
  } Cases[] = {
      {"simple get", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", TSkFeedResult::Complete, TSkRequestReject::None, 0},
      {"bare line feeds", "GET / HTTP/1.0\nHost: a\n\n", TSkFeedResult::Complete, TSkRequestReject::None, 0},
      {"body stays unread", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", TSkFeedResult::Complete,
       TSkRequestReject::None, 3},
      {"incomplete head", "GET / HTTP/1.1\r\nHost: a\r\n", TSkFeedResult::NeedMore, TSkRequestReject::None, 0},
      {"no blank", "GARBAGE\r\n\r\n", TSkFeedResult::Rejected, TSkRequestReject::ErrorParsingCommand, 0},
      {"empty request line", "\r\n", TSkFeedResult::Rejected, TSkRequestReject::ErrorParsingCommand, 0},
      {"method with a control byte", "G\x01T / HTTP/1.1\r\n\r\n", TSkFeedResult::Rejected,
       TSkRequestReject::BadRequest, 0},
      {"not a version", "GET / FTP/1.1\r\n\r\n", TSkFeedResult::Rejected, TSkRequestReject::BadRequest, 0},
      {"no target", "GET HTTP/1.1\r\n\r\n", TSkFeedResult::Rejected, TSkRequestReject::BadRequest, 0},
      {"1025 header lines", "GET / HTTP/1.1\r\n" + Lines(1025) + "\r\n", TSkFeedResult::Complete,
       TSkRequestReject::None, 0},
      {"1026 header lines", "GET / HTTP/1.1\r\n" + Lines(1026) + "\r\n", TSkFeedResult::Rejected,
       TSkRequestReject::MaxHeaderLines, 0},
      {"line of 16384 bytes", "GET /" + std::string(16384 - 14, 'a') + " HTTP/1.1\r\n\r\n", TSkFeedResult::Complete,
       TSkRequestReject::None, 0},
      {"line of 16385 bytes", "GET /" + std::string(16385, 'a'), TSkFeedResult::Rejected,
       TSkRequestReject::MaxLineLength, 0},
      {"blank before the colon", "POST / HTTP/1.1\r\nContent-Length : 5\r\n\r\n", TSkFeedResult::Rejected,
       TSkRequestReject::BadRequest, 0},
      {"tab before the colon", "POST / HTTP/1.1\r\nTransfer-Encoding\t: chunked\r\n\r\n", TSkFeedResult::Rejected,
       TSkRequestReject::BadRequest, 0},
      {"empty name", "GET / HTTP/1.1\r\n: v\r\n\r\n", TSkFeedResult::Rejected, TSkRequestReject::BadRequest, 0},
      {"blanks after the colon and in folded lines", "GET / HTTP/1.1\r\nA:  v : w\r\n folded : x\r\n\r\n",
       TSkFeedResult::Complete, TSkRequestReject::None, 0},
      {"head over 64 KiB", "GET / HTTP/1.1\r\n" + std::string(5, 'x').append(": ") + std::string(16000, 'v') +
                               "\r\n" + "A: " + std::string(16000, 'v') + "\r\nB: " + std::string(16000, 'v') +
                               "\r\nC: " + std::string(16000, 'v') + "\r\nD: " + std::string(16000, 'v') + "\r\n\r\n",
       TSkFeedResult::Rejected, TSkRequestReject::HeaderTooLarge, 0},
  };
  for (const auto& C : Cases) {
    for (bool ByteWise : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (ByteWise ? " (byte by byte)" : " (whole)"));
      TSkHTTPRequestParser P;
      size_t Left = 0;
      EXPECT_EQ(FeedAll(P, C.Raw, ByteWise, Left), C.Result);
      EXPECT_EQ(P.Reject(), C.Reject);
      // Left is compared only on Complete, because only a finished head leaves a body behind.
      if (C.Result == TSkFeedResult::Complete) {
        EXPECT_EQ(Left, C.BodyLeft);
      }
    }
  }
}

TEST(SkHTTPRequestParser, SplitsRequestLineAndKeepsHeaderLines) {
  for (bool ByteWise : {false, true}) {
    SCOPED_TRACE(ByteWise ? "byte by byte" : "whole");
    TSkHTTPRequestParser P;
    size_t Left = 0;
    ASSERT_EQ(FeedAll(P, "post /a/b?x=1 HTTP/1.1\r\nHost: h\r\n..dotted: v\r\n Folded\r\n\r\n", ByteWise, Left),
              TSkFeedResult::Complete);
    EXPECT_EQ(P.Method(), "post");
    EXPECT_EQ(P.Target(), "/a/b?x=1");
    EXPECT_EQ(P.Version(), "HTTP/1.1");
    EXPECT_EQ(P.RequestLine(), "post /a/b?x=1 HTTP/1.1");
    // There are three entries because the folded line stays its own entry, yet Values joins it to
    // the line before with a space.
    ASSERT_EQ(P.Headers().Count(), 3);
    EXPECT_EQ(P.Headers()[1], ".dotted: v");   // one leading '.' removed
    // The stored name keeps its remaining dot, so "DOTTED" matches nothing.
    EXPECT_EQ(P.Headers().Values("DOTTED"), "");
    EXPECT_EQ(P.Headers().Values(".dotted"), "v Folded");
  }
}

// A request line that is not one ends the connection unanswered; a header block over a cap is
// answered 431, whichever cap it is.
TEST(SkHTTPRequestParser, EachRefusalHasItsStatus) {
  const struct {
    const char* Name;
    std::string Raw;
    int Status;
  } Cases[] = {
      {"request line too long", "GET /" + std::string(16385, 'a'), 0},
      {"not a request line", "GARBAGE\r\n\r\n", 0},
      {"header line too long", "GET / HTTP/1.1\r\nCookie: " + std::string(16385, 'c'), 431},
      {"too many header lines", "GET / HTTP/1.1\r\n" + Lines(1026) + "\r\n", 431},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
  };
  // Overlong request lines and overlong header lines hit the same length cap but map to different
  // statuses: 0 and 431.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSkHTTPRequestParser P;
    size_t Left = 0;
    ASSERT_EQ(FeedAll(P, C.Raw, false, Left), TSkFeedResult::Rejected);
    EXPECT_EQ(P.RejectStatus(), C.Status);
  }
}

TEST(SkHTTPRequestParser, LimitsAreSettings) {
  TSkHTTPRequestParser P;
  P.SetMaxHeaderSize(40);
  P.SetMaxHeaderLines(1);
  // With a cap of one header line, the second line is refused before the size cap matters.
  EXPECT_EQ(P.Feed("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n"), TSkFeedResult::Rejected);
  EXPECT_EQ(P.Reject(), TSkRequestReject::MaxHeaderLines);
  // Reset makes the same parser usable again. The line "A: " plus 40 'v's is 43 bytes, over the
  // 40-byte header cap.
  P.Reset();
  EXPECT_EQ(P.Feed("GET / HTTP/1.1\r\nA: " + std::string(40, 'v') + "\r\n\r\n"), TSkFeedResult::Rejected);
  EXPECT_EQ(P.Reject(), TSkRequestReject::HeaderTooLarge);
  EXPECT_EQ(P.RejectStatus(), 431);
}
