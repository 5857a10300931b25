// libFuzzer target for header lists, cookies and the splitting of query strings, form bodies and
// cookie headers into fields. The first byte picks the operations' settings; the rest is text a
// client sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SkCookie.h"
#include "SkException.h"
#include "SkHeaderList.h"
#include "SkStringList.h"
#include "SkWebRequest.h"

namespace {

void HeaderList(std::string_view AText, uint8_t AFlags) {
  TSkHeaderList H;
  H.SetFoldLines(AFlags & 1);
  H.SetFoldLinesLength(AFlags % 64 + 2);
  size_t Start = 0;
  while (Start <= AText.size() && H.Count() < 64) {
    const size_t End = AText.find('\n', Start);
    H.Add(std::string(AText.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start)));
    if (End == std::string_view::npos) break;
    Start = End + 1;
  }
  TSkStringList Extracted;
  for (int I = 0; I < H.Count() && I < 8; ++I) {
    const std::string Name = H.Names(I);
    (void)H.ValueFromIndex(I);
    (void)H.Values(Name);
    H.Extract(Name, Extracted);
  }
  if (H.Count() > 0) {
    const std::string Name = H.Names(0);
    H.SetValue(Name, std::string(AText.substr(0, 100)));
    H.SetValue(Name, "");
  }
  H.AddValue("X-Fuzz", AText.substr(0, 200));
  (void)H.Text();
}

void Cookies(std::string_view AText) {
  TSkServerCookies Jar;
  TSkCookieRFC2109& C = Jar.AddCookie(AText);
  const std::string Written = C.ServerCookie();
  TSkCookieRFC2109 Again;
  Again.SetCookieText(Written);
}

void Fields(std::string_view AText) {
  const std::string_view Splits[][2] = {{"&", ""}, {"&\r\n", ""}, {";,", " "}, {";", " \t"}};
  for (const auto& S : Splits) {
    for (const bool Decode : {false, true}) {
      TSkStringList Out;
      try {
        ExtractHeaderFields(S[0], S[1], AText, Out, Decode);
      } catch (const ESkException&) {
        // a malformed escape is reported, the fields before it are kept
      }
      for (const std::string& F : Out)
        if (F.empty()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  const std::string_view Text(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  HeaderList(Text, AData[0]);
  Cookies(Text);
  Fields(Text);
  return 0;
}
