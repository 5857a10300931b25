#include "core/KXTextEncoding.h"

#include <cctype>
#include <charconv>

void AppendTextToHTML(std::string& AOut, std::string_view AText, bool AConvertEOLs, bool AConvertSpaces) {
  AOut.reserve(AOut.size() + AText.size());
  // Byte-wise is exact for UTF-8: every byte of a multi-byte character is 0x80 or above, so none
  // of them is taken for one of the ASCII characters below.
  for (char C : AText) {
    switch (C) {
      case '"': AOut += "&quot;"; break;
      case '&': AOut += "&amp;"; break;
      case '\'': AOut += "&#39;"; break;
      case '<': AOut += "&lt;"; break;
      case '>': AOut += "&gt;"; break;
      case '\n':
        if (AConvertEOLs) AOut += "<br>";
        else AOut += C;
        break;
      case '\r':
        if (!AConvertEOLs) AOut += C;
        break;
      case ' ':
        if (AConvertSpaces) AOut += "&nbsp;";
        else AOut += C;
        break;
      default: AOut += C;
    }
  }
}

std::string TextToHTML(std::string_view AText, bool AConvertEOLs, bool AConvertSpaces) {
  std::string R;
  AppendTextToHTML(R, AText, AConvertEOLs, AConvertSpaces);
  return R;
}

namespace {

// U+2028 and U+2029 end a line in older script engines even inside a string; in UTF-8 they are
// E2 80 A8 and E2 80 A9. Returns 0x2028, 0x2029 or 0 for the character at AText[I].
char32_t LineSeparatorAt(std::string_view AText, size_t I) {
  if (I + 2 >= AText.size() || AText[I] != '\xE2' || AText[I + 1] != '\x80') return 0;
  if (AText[I + 2] == '\xA8') return 0x2028;
  if (AText[I + 2] == '\xA9') return 0x2029;
  return 0;
}

// "</script" in any case at AText[I]: the end of the script block the text stands in.
bool ClosesScriptAt(std::string_view AText, size_t I) {
  static constexpr std::string_view kTag = "</script";
  if (AText.size() - I < kTag.size()) return false;
  for (size_t K = 0; K < kTag.size(); ++K)
    if (std::tolower(static_cast<unsigned char>(AText[I + K])) != kTag[K]) return false;
  return true;
}

}  // namespace

std::string TextToJSStringLiteral(std::string_view AText) {
  std::string R;
  R.reserve(AText.size() + AText.size() / 8);
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    switch (C) {
      case '\n': R += "\\n"; break;
      case '\r': break;
      case '<':
        // "\<" alone leaves "</script" and "<!--" for the page's parser, which acts on them
        // inside a script block: their next character is escaped too.
        R += "\\<";
        if (ClosesScriptAt(AText, I) || AText.substr(I + 1, 3) == "!--") {
          R += '\\';
          R += AText[++I];
        }
        break;
      case '"':
      case '\'':
      case '>':
      case '\\':
        R += '\\';
        R += C;
        break;
      default:
        if (const char32_t Separator = LineSeparatorAt(AText, I)) {
          R += Separator == 0x2028 ? "\\u2028" : "\\u2029";
          I += 2;
        } else {
          R += C;
        }
    }
  }
  return R;
}

std::string TextToScriptedHTML(std::string_view AText, bool AConvertEOLs) {
  std::string R;
  R.reserve(AText.size() + AText.size() / 8);
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (C == '\\') R += "&#92;";
    else if (!AConvertEOLs && (C == '\r' || C == '\n')) R += C == '\r' ? "&#13;" : "&#10;";
    else if (const char32_t Separator = LineSeparatorAt(AText, I)) {
      R += Separator == 0x2028 ? "&#8232;" : "&#8233;";
      I += 2;
    } else {
      AppendTextToHTML(R, AText.substr(I, 1), AConvertEOLs);
    }
  }
  return R;
}

std::string MarkupToJSStringLiteral(std::string_view AMarkup) {
  std::string R;
  R.reserve(AMarkup.size() + AMarkup.size() / 16);
  for (size_t I = 0; I < AMarkup.size(); ++I) {
    const char C = AMarkup[I];
    switch (C) {
      case '\\': R += "\\\\"; break;
      case '\'': R += "\\'"; break;
      case '\r': R += "\\r"; break;
      case '\n': R += "\\n"; break;
      case '<':
        R += C;
        if (ClosesScriptAt(AMarkup, I)) R += '\\';
        break;
      default:
        if (const char32_t Separator = LineSeparatorAt(AMarkup, I)) {
          R += Separator == 0x2028 ? "\\u2028" : "\\u2029";
          I += 2;
        } else {
          R += C;
        }
    }
  }
  return R;
}

namespace {

bool IsKeptInHiddenField(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == ',' || C == '-' ||
         C == '.' || C == '_';
}

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one UTF-8 character at AText[I]; advances I past it (one byte for an invalid one).
char32_t NextCodePoint(std::string_view AText, size_t& I) {
  const unsigned char U = static_cast<unsigned char>(AText[I]);
  size_t Len;
  char32_t Code;
  if (U < 0x80) {
    ++I;
    return U;
  } else if ((U & 0xE0) == 0xC0) {
    Len = 2;
    Code = U & 0x1F;
  } else if ((U & 0xF0) == 0xE0) {
    Len = 3;
    Code = U & 0x0F;
  } else if ((U & 0xF8) == 0xF0) {
    Len = 4;
    Code = U & 0x07;
  } else {
    ++I;
    return kReplacementChar;
  }
  if (I + Len > AText.size()) {
    ++I;
    return kReplacementChar;
  }
  for (size_t K = 1; K < Len; ++K) {
    const unsigned char B = static_cast<unsigned char>(AText[I + K]);
    if ((B & 0xC0) != 0x80) {
      ++I;
      return kReplacementChar;
    }
    Code = (Code << 6) | (B & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (Code < kMinForLength[Len] || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) {
    ++I;
    return kReplacementChar;
  }
  I += Len;
  return Code;
}

}  // namespace

std::string TextToHTMLStringLiteral(std::string_view AText) {
  std::string R;
  R.reserve(AText.size() * 2);
  for (size_t I = 0; I < AText.size();) {
    const unsigned char U = static_cast<unsigned char>(AText[I]);
    if (IsKeptInHiddenField(U)) {
      R += static_cast<char>(U);
      ++I;
      continue;
    }
    const char32_t Code = NextCodePoint(AText, I);
    char Digits[12];
    const auto Res = std::to_chars(Digits, Digits + sizeof(Digits), static_cast<unsigned long>(Code));
    R += "&#";
    R.append(Digits, Res.ptr);
    R += ';';
  }
  return R;
}

void AppendUTF8(std::string& AOut, uint32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += static_cast<char>(0xE0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AOut += static_cast<char>(0xF0 | (ACode >> 18));
    AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}
