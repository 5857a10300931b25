/*
 * Tests the web request and response layer through the KX test request and response. It covers
 * query, cookie and form fields split and URL-decoded into string lists, content converted by
 * charset, content parsers chosen from a registry, cookies rendered as header values, and memory,
 * file and view streams used through one interface. Each test builds a TKXTestWebRequest with
 * headers or a body, reads the parsed result back through its accessors, and compares the lines
 * with expected vectors. ESkException messages are compared through ErrorOf. A counting dispatcher
 * shows that a response is sent at most once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "KXTestWebRequest.h"
#include "SkException.h"
#include "SkStream.h"
#include "SkStringList.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace {

// Converts a string list to a vector, so EXPECT_EQ can compare and print it.
std::vector<std::string> Lines(const TSkStringList& L) { return L.Lines(); }

// Runs F and returns the message of any ESkException it throws, or "" when it returns normally;
// other exceptions propagate.
std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const ESkException& E) {
    return E.what();
  }
  return "";
}

}  // namespace

TEST(WebRequestFields, QueryFieldsAreSplitAndDecoded) {
  const struct {
    const char* Name;
    std::string Query;
    // The fields expected after splitting on & and line breaks and decoding; empty fields are
    // dropped, as "&&" in the first case shows.
    std::vector<std::string> Fields;
  } Cases[] = {
      {"escapes, plus and empty field", "a=%41%42&b=c+d&&e", {"a=AB", "b=c d", "e"}},
      {"CR LF separate and lead", "\r\na=1\r\nb=2\n&c=3", {"a=1", "b=2", "c=3"}},
      {"double quotes keep separators", "a=\"x&y\"&b=2", {"a=\"x&y\"", "b=2"}},
      {"double percent", "p=100%%", {"p=100%"}},
      {"high bytes stay bytes", "n=%C5%82", {"n=\xc5\x82"}},
      {"empty", "", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXTestWebRequest R("GET", "/", C.Query);
    // The query goes in raw, as the third constructor argument; QueryFields does the splitting and
    // decoding.
    EXPECT_EQ(Lines(R.QueryFields()), C.Fields);
  }
}

TEST(WebRequestFields, MalformedEscapesRaiseWithPosition) {
  const struct {
    const char* Name;
    std::string Query;
    std::string Message;
    std::vector<std::string> Left;
  } Cases[] = {
      {"short escape", "x=%4", "Error decoding URL style (%XX) encoded string at position 3", {}},
      {"not hex", "x=%zz", "Invalid URL encoded character (%zz) at position 3", {}},
      {"earlier fields stay", "a=1&x=%z", "Error decoding URL style (%XX) encoded string at position 3", {"a=1"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXTestWebRequest R("GET", "/", C.Query);
    // The first call throws partway through. The second call returns what was parsed before the
    // failure, here "a=1", without raising again. The position counts within the failing field:
    // "a=1&x=%z" reports 3, just like "x=%4".
    EXPECT_EQ(ErrorOf([&] { R.QueryFields(); }), C.Message);
    EXPECT_EQ(Lines(R.QueryFields()), C.Left);
  }
}

TEST(WebRequestFields, CookieFieldsFromEveryCookieLine) {
  TKXTestWebRequest R;
  R.AddHeader("Cookie", "a=1; b=2");
  R.AddHeader("cookie", "c=3");
  // Header names match case-insensitively, and the fields from every Cookie line are joined in
  // order.
  EXPECT_EQ(Lines(R.CookieFields()), (std::vector<std::string>{"a=1", "b=2", "c=3"}));

  TKXTestWebRequest Q;
  // Leading spaces and empty pieces are dropped and "," also separates. A quoted ";" stays inside
  // its value, and escapes are not decoded: %20 stays.
  Q.AddHeader("Cookie", "  x=a%20b,y=\"1;2\";;");
  EXPECT_EQ(Lines(Q.CookieFields()), (std::vector<std::string>{"x=a%20b", "y=\"1;2\""}));
}

TEST(WebRequestFields, ContentFieldsFromTheBody) {
  TKXTestWebRequest R("POST", "/exec");
  R.SetFormBody("KX_Action=BTN1&EDIT1=caf%C3%A9+au+lait");
  // With no registry set, the request falls back to the default TContentParser.
  EXPECT_EQ(R.ContentParser().ClassName(), std::string("TContentParser"));
  // The form body is URL-decoded as bytes, and + becomes a space.
  EXPECT_EQ(Lines(R.ContentFields()), (std::vector<std::string>{"KX_Action=BTN1", "EDIT1=caf\xc3\xa9 au lait"}));
  EXPECT_EQ(R.Files().Count(), 0);
  // Asking for an item past the count raises instead of returning an empty entry.
  EXPECT_THROW(R.Files().Item(0), ESkException);

  TKXTestWebRequest Empty("POST", "/exec");
  EXPECT_TRUE(Empty.ContentFields().Empty());
}

TEST(WebRequestContent, DecodedByCharset) {
  const struct {
    const char* Name;
    std::string ContentType;
    std::string Raw;
    // Text is the content as UTF-8; Raw is the bytes on the wire.
    std::string Text;
  } Cases[] = {
      {"utf-8 charset", "text/html; charset=utf-8", "\xc3\xa9", "\xc3\xa9"},
      {"upper-case charset", "TEXT/HTML; CHARSET=\"UTF-8\"", "\xc3\xa9", "\xc3\xa9"},
      {"latin-1 charset", "text/html; charset=iso-8859-1", "\xe9", "\xc3\xa9"},
      {"no charset", "text/html", "\xe9", "\xc3\xa9"},
      {"utf-8 before charset is not enough", "text/utf-8; charset=x", "\xe9", "\xc3\xa9"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXTestWebRequest Req("POST");
    Req.SetContentType(C.ContentType);
    Req.SetBody(C.Raw);
    // Only a charset parameter equal to utf-8, in any case and quoted or not, keeps the bytes as
    // they are. Anything else, or no charset at all, treats the body as Latin-1, so byte E9
    // becomes C3 A9.
    EXPECT_EQ(Req.Content(), C.Text);

    TKXTestWebResponse Resp(Req);
    Resp.SetContentType(C.ContentType);
    Resp.SetContent(C.Text);
    EXPECT_EQ(Resp.RawContent(), C.Raw);
    // The response converts the other way, and ContentLength counts the raw bytes: one for the
    // Latin-1 case, two for UTF-8.
    EXPECT_EQ(Resp.ContentLength(), static_cast<int>(C.Raw.size()));
    EXPECT_EQ(Resp.Content(), C.Text);
  }
}

namespace {

// Parsers that accept requests by a header, to watch the registry's choice.
template <int N>
class TTestParser : public TContentParser {
public:
  using TContentParser::TContentParser;
  // Each instantiation gets its own name, built once in a function-local static so the returned
  // pointer stays valid.
  static const char* StaticClassName() {
    static const std::string S = "TTestParser" + std::to_string(N);
    return S.c_str();
  }
  // Accepts when the X-Parser header contains the digit N, so one header value such as "12" can
  // make several parsers accept.
  static bool CanParse(TWebRequest& R) { return R.GetFieldByName("X-Parser").find(char('0' + N)) != std::string::npos; }
  const char* ClassName() const override { return StaticClassName(); }
};

}  // namespace

TEST(ContentParsers, LastAddedAcceptingParserWins) {
  TContentParsers Parsers;
  Parsers.Add<TTestParser<1>>();
  // Registered in order; when several accept, the one added later is chosen.
  Parsers.Add<TTestParser<2>>();
  const struct {
    const char* Name;
    const char* Header;
    const char* Chosen;
  } Cases[] = {
      {"both accept: the later one", "12", "TTestParser2"},
      {"only the earlier accepts", "1", "TTestParser1"},
      {"none accepts: the default", "", "TContentParser"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXTestWebRequest R("POST");
    R.SetContentParsers(&Parsers);
    R.SetHeader("X-Parser", C.Header);
    EXPECT_EQ(std::string(R.ContentParser().ClassName()), C.Chosen);
    // Changing the header after the first call does not change the choice, because the parser is
    // picked once per request.
    R.SetHeader("X-Parser", "12");   // chosen once, kept for the request's life
    EXPECT_EQ(std::string(R.ContentParser().ClassName()), C.Chosen);
  }
  // Removal is by class name and reports whether the parser was found.
  EXPECT_TRUE(Parsers.Remove("TTestParser1"));
  EXPECT_TRUE(Parsers.Remove("TTestParser2"));
  EXPECT_FALSE(Parsers.Contains("TTestParser1"));
}

TEST(Cookies, HeaderValue) {
  const struct {
    const char* Name;
    TCookie Cookie;
    std::string Header;
  } Cases[] = {
      {"name and value only", [] { TCookie C; C.SetName("a"); C.SetValue("1"); return C; }(), "a=1"},
      {"encoding", [] { TCookie C; C.SetName("n m"); C.SetValue("x;y=\xe9!$'()*-._@"); return C; }(),
       "n+m=x%3By%3D%E9!$'()*-._@"},
      {"every part", [] {
         TCookie C; C.SetName("Kexalo_App"); C.SetValue("abc_3"); C.SetDomain("example.org"); C.SetPath("/app/");
         C.SetExpires(EncodeDateTime(2026, 12, 8, 9, 5, 3)); C.SetSecure(true); return C; }(),
       "Kexalo_App=abc_3; domain=example.org; path=/app/; expires=Tue, 08 Dec 2026 09:05:03 GMT; secure"},
      {"expiry without secure", [] {
         // Without a value the header still carries "a=", and expires follows with no secure flag.
         TCookie C; C.SetName("a"); C.SetExpires(EncodeDateTime(2000, 1, 2)); return C; }(),
       "a=; expires=Sun, 02 Jan 2000 00:00:00 GMT"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Names and values are form-encoded: a space becomes +, ";" and "=" become %3B and %3D, and
    // byte E9 becomes %E9, while !$'()*-._@ stay as they are.
    EXPECT_EQ(C.Cookie.HeaderValue(), C.Header);
    TCookie Copy;
    // Assign copies every part, so the copy renders the same header.
    Copy.Assign(C.Cookie);
    EXPECT_EQ(Copy.HeaderValue(), C.Header);
  }
}

TEST(WebResponse, CustomHeadersAndCookieFields) {
  TKXTestWebRequest Req;
  TKXTestWebResponse Resp(Req);
  Resp.SetCustomHeader("Pragma", "no-cache");
  Resp.SetCustomHeader("X-A", "1");
  Resp.SetCustomHeader("pragma", "private");
  EXPECT_EQ(Resp.GetCustomHeader("PRAGMA"), "private");
  Resp.SetCustomHeader("X-A", "");
  EXPECT_EQ(Resp.CustomHeaders().Count(), 1);

  // Each name=value line becomes one cookie. The empty domain is left out of the header, as
  // "b=x+y; path=/app" shows.
  Resp.SetCookieField(TSkStringList{"a=1", "b=x y"}, "", "/app", -1, false);
  ASSERT_EQ(Resp.Cookies().Count(), 2);
  EXPECT_EQ(Resp.Cookies()[1].HeaderValue(), "b=x+y; path=/app");
  // The cookie list points back to the response that owns it.
  EXPECT_EQ(Resp.Cookies().WebResponse(), &Resp);
}

TEST(WebResponse, ContentStreamOwnershipAndLength) {
  TKXTestWebRequest Req;
  TKXTestWebResponse Resp(Req);
  Resp.SetContent("abc");
  Resp.SetContentStream(std::make_unique<TSkMemoryStream>("12345"));
  // A content stream takes precedence over the text for ContentLength: 5 while the stream is set,
  // and 3 from "abc" once it is removed.
  EXPECT_EQ(Resp.ContentLength(), 5);
  TSkStream* S = Resp.ContentStream();
  Resp.SetContentStream(std::unique_ptr<TSkStream>(S));   // the same stream again is not freed
  EXPECT_EQ(Resp.ContentStream(), S);
  EXPECT_EQ(Resp.ContentLength(), 5);
  // Clearing the stream falls back to the text content set earlier.
  Resp.SetContentStream(nullptr);
  EXPECT_EQ(Resp.ContentStream(), nullptr);
  EXPECT_EQ(Resp.ContentLength(), 3);
}

namespace {

// Counts the calls that reach a response not yet sent, and can send a redirect itself, to show
// which responses DispatchWebRequest still sends.
class TCountingDispatcher : public IWebDispatcher {
public:
  bool FResult = true;
  bool FSendItself = false;
  int FCalls = 0;
  bool HandleRequest(TWebRequest&, TWebResponse& AResponse) override {
    // An already-sent response is reported as handled without counting, which the second dispatch
    // below relies on.
    if (AResponse.Sent()) return true;
    ++FCalls;
    if (FSendItself) AResponse.SendRedirect("/elsewhere");
    return FResult;
  }
};

}  // namespace

TEST(WebDispatch, SendsOnlyHandledUnsentResponses) {
  const struct {
    const char* Name;
    bool Result, SendItself;
    int Sends;
  } Cases[] = {
      {"handled: sent once by the caller", true, false, 1},
      {"not handled: left alone", false, false, 0},
      {"sent by the dispatcher: not again", true, true, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKXTestWebRequest Req;
    TKXTestWebResponse Resp(Req);
    TCountingDispatcher D;
    D.FResult = C.Result;
    D.FSendItself = C.SendItself;
    // The dispatcher's result is returned as it is. The caller sends the response only when it was
    // handled and not already sent.
    EXPECT_EQ(DispatchWebRequest(D, Req, Resp), C.Result);
    EXPECT_EQ(Resp.SendCount(), C.Sends);
    // A second dispatch of a sent response is a no-op that reports handled.
    if (Resp.Sent()) {
      EXPECT_TRUE(DispatchWebRequest(D, Req, Resp));
      EXPECT_EQ(D.FCalls, 1);
      EXPECT_EQ(Resp.SendCount(), C.Sends);
    }
  }
}

TEST(SkStream, MemoryAndFileBehaveAlike) {
  const std::string Name = (std::filesystem::temp_directory_path() / "SkStreamTest.bin").string();
  {
    TSkMemoryStream M;
    TSkFileStream F(Name, TSkFileMode::fmCreate);
    // The same steps run on both streams through the base pointer, so each check holds for memory
    // and file alike.
    for (TSkStream* S : {static_cast<TSkStream*>(&M), static_cast<TSkStream*>(&F)}) {
      S->WriteString("hello world");
      EXPECT_EQ(S->Size(), 11);
      S->SetPosition(6);
      EXPECT_EQ(S->ReadString(100), "world");
      // At the end of the stream a read returns empty rather than raising.
      EXPECT_EQ(S->ReadString(1), "");
      EXPECT_THROW(S->Seek(-1, TSkSeekOrigin::soBeginning), ESkException);
      S->SetSize(5);
      // SetSize truncates to five bytes, and ReadAll returns them from the start even though the
      // position was past them.
      EXPECT_EQ(S->ReadAll(), "hello");
      TSkMemoryStream Copy;
      // A count of 0 copies the whole source, so 5 is returned.
      EXPECT_EQ(Copy.CopyFrom(*S, 0), 5);
      EXPECT_EQ(Copy.DataString(), "hello");
      S->SetPosition(4);
      // From position 4 only one byte is left, so asking for 2 raises.
      EXPECT_THROW(Copy.CopyFrom(*S, 2), ESkException);
    }
  }
  std::remove(Name.c_str());
  // The message carries the quoted file name followed by the system's error text.
  EXPECT_EQ(ErrorOf([&] { TSkFileStream F(Name, TSkFileMode::fmOpenRead); }),
            "Cannot open file \"" + Name + "\". No such file or directory");
}

TEST(SkStream, ViewReadsItsBytesInPlaceAndRefusesWrites) {
  const std::string Bytes = "resource bytes";
  // The view reads Bytes in place, so Bytes must outlive V.
  TSkViewStream V(Bytes);
  EXPECT_EQ(V.Size(), 14);
  V.SetPosition(9);
  EXPECT_EQ(V.ReadString(100), "bytes");
  // ReadAll reads from the start, whatever the position.
  EXPECT_EQ(V.ReadAll(), Bytes);
  EXPECT_THROW(V.Seek(-1, TSkSeekOrigin::soBeginning), ESkException);
  EXPECT_EQ(ErrorOf([&] { V.WriteString("x"); }), "Stream write error");
  EXPECT_THROW(V.SetSize(0), ESkException);
  // The refused write and resize leave both the size and the bytes as they were.
  EXPECT_EQ(V.ReadAll(), Bytes);   // unchanged by the refused writes
}
