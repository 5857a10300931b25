/*
 * Implements ASCII case folding, case-insensitive comparison and search, trimming, replacement,
 * integer parsing, splitting, and conversion between Latin-1 and UTF-8 over string_view input.
 * Views are returned where callers only look, and strings where a copy is needed. The conversion
 * and validation functions share AsciiPrefixLength: they copy the leading ASCII run as one block
 * and walk byte by byte only from the first byte at or above 0x80.
 */
#include "SkStrUtils.h"

#include <algorithm>
#include <charconv>


std::string UpperCase(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = UpCaseChar(C);
  return R;
}

std::string LowerCase(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = LowCaseChar(C);
  return R;
}

int CompareText(std::string_view A, std::string_view B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    // Bytes are compared after folding and as unsigned, so "_" sorts after "a" (0x5F against
    // 0x41), and bytes above 0x7F sort after all of ASCII.
    const unsigned char X = static_cast<unsigned char>(UpCaseChar(A[I]));
    const unsigned char Y = static_cast<unsigned char>(UpCaseChar(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  // When the common part is equal, the shorter string sorts first: "abc" against "ABCD" gives -1.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool StartsText(std::string_view Prefix, std::string_view S) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

bool EndsText(std::string_view Suffix, std::string_view S) {
  return S.size() >= Suffix.size() && SameText(S.substr(S.size() - Suffix.size()), Suffix);
}

bool StartsStr(std::string_view Prefix, std::string_view S) { return S.substr(0, Prefix.size()) == Prefix; }

size_t PosText(std::string_view Sub, std::string_view S, size_t From) {
  // An empty Sub is found at From itself, or nowhere when From is past the end.
  if (Sub.empty()) return From <= S.size() ? From : std::string_view::npos;
  // Tries each start position in turn and compares Sub.size() bytes at each.
  for (size_t I = From; I + Sub.size() <= S.size(); ++I)
    if (SameText(S.substr(I, Sub.size()), Sub)) return I;
  return std::string_view::npos;
}

bool ContainsText(std::string_view S, std::string_view Sub) { return PosText(Sub, S) != std::string_view::npos; }

namespace {
// Compares as unsigned, so bytes above 0x7F are kept while blank, tab, CR, LF and every other
// control byte are removed.
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) <= ' '; }
}  // namespace

std::string_view TrimmedLeft(std::string_view S) {
  size_t I = 0;
  while (I < S.size() && IsTrimmed(S[I])) ++I;
  return S.substr(I);
}

std::string_view TrimmedRight(std::string_view S) {
  size_t N = S.size();
  while (N > 0 && IsTrimmed(S[N - 1])) --N;
  return S.substr(0, N);
}

std::string_view Trimmed(std::string_view S) { return TrimmedLeft(TrimmedRight(S)); }

std::string TrimLeft(std::string_view S) { return std::string(TrimmedLeft(S)); }
std::string TrimRight(std::string_view S) { return std::string(TrimmedRight(S)); }
std::string Trim(std::string_view S) { return std::string(Trimmed(S)); }

std::string ReplaceAll(std::string_view S, std::string_view From, std::string_view To) {
  // An empty From would match at the same place forever, so the input comes back unchanged.
  if (From.empty()) return std::string(S);
  std::string R;
  size_t I = 0;
  // Matches are taken left to right without overlap: "aaa" with From "aa" and To "b" gives "ba".
  for (size_t P; (P = S.find(From, I)) != std::string_view::npos; I = P + From.size()) {
    R.append(S.substr(I, P - I));
    R.append(To);
  }
  R.append(S.substr(I));
  return R;
}

std::string ReplaceAllText(std::string_view S, std::string_view From, std::string_view To) {
  if (From.empty()) return std::string(S);
  std::string R;
  size_t I = 0;
  for (size_t P; (P = PosText(From, S, I)) != std::string_view::npos; I = P + From.size()) {
    R.append(S.substr(I, P - I));
    R.append(To);
  }
  R.append(S.substr(I));
  return R;
}

std::string RemoveChars(std::string_view S, char C) {
  std::string R;
  R.reserve(S.size());
  for (char X : S)
    if (X != C) R += X;
  return R;
}

bool TryStrToInt64(std::string_view S, int64_t& Value) {
  if (S.empty()) return false;
  const char* First = S.data();
  const char* Last = S.data() + S.size();
  // from_chars takes a leading '-' but not '+', so the plus is skipped here; a lone "+" is then
  // empty and rejected.
  if (*First == '+') ++First;
  if (First == Last) return false;
  auto [Ptr, Ec] = std::from_chars(First, Last, Value);
  // Ptr == Last rejects trailing text such as "12 " or "12a". from_chars itself fails on leading
  // blanks and reports result_out_of_range for values too large.
  return Ec == std::errc() && Ptr == Last;
}

bool TryStrToInt(std::string_view S, int& Value) {
  int64_t V;
  // Parsing as 64-bit first makes "3000000000" a plain failure instead of an overflow.
  if (!TryStrToInt64(S, V) || V < INT32_MIN || V > INT32_MAX) return false;
  Value = static_cast<int>(V);
  return true;
}

int StrToIntDef(std::string_view S, int Default) {
  int V;
  return TryStrToInt(S, V) ? V : Default;
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::vector<std::string> SplitString(std::string_view S, char Separator) {
  std::vector<std::string> R;
  size_t I = 0;
  // Every separator ends a piece: "a,,b" gives "a", "", "b", a trailing separator adds an empty
  // last piece, and "" gives one empty piece.
  for (size_t P; (P = S.find(Separator, I)) != std::string_view::npos; I = P + 1) R.emplace_back(S.substr(I, P - I));
  R.emplace_back(S.substr(I));
  return R;
}

namespace {

// The length of S's leading run of ASCII bytes, eight at a time: pages and field values are
// mostly ASCII, and that run converts between the encodings as one block copy.
size_t AsciiPrefixLength(std::string_view S) {
  size_t I = 0;
  // memcpy reads the word with no alignment requirement, and the mask tests the top bit of all
  // eight bytes at once. The byte loop after it finds the exact end inside the word that failed:
  // "abcdefgh" followed by 0xE9 gives 8.
  for (uint64_t Word; I + sizeof Word <= S.size(); I += sizeof Word) {
    std::memcpy(&Word, S.data() + I, sizeof Word);
    if (Word & 0x8080808080808080ULL) break;
  }
  while (I < S.size() && static_cast<unsigned char>(S[I]) < 0x80) ++I;
  return I;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view S) {
  const size_t Ascii = AsciiPrefixLength(S);
  std::string R(S.substr(0, Ascii));
  if (Ascii == S.size()) return R;
  // Each byte left can grow to two, so this reserves room for half of them doubling; any further
  // growth reallocates as usual.
  R.reserve(S.size() + (S.size() - Ascii) / 2);
  for (char C : S.substr(Ascii)) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (U < 0x80) {
      R += C;
    } else {
      // A byte at or above 0x80 becomes two bytes: 0xE9 gives 0xC3 0xA9.
      R += char(0xC0 | (U >> 6));
      R += char(0x80 | (U & 0x3F));
    }
  }
  return R;
}

std::string Utf8ToLatin1(std::string_view S) {
  const size_t Ascii = AsciiPrefixLength(S);
  std::string R(S.substr(0, Ascii));
  if (Ascii == S.size()) return R;
  R.reserve(S.size());
  for (size_t I = Ascii; I < S.size();) {
    const unsigned char U = static_cast<unsigned char>(S[I]);
    // The lead byte gives the length: 110xxxxx means two, 1110xxxx three and 11110xxx four, while
    // a stray continuation or any other high byte counts as one.
    size_t Len = U < 0x80 ? 1 : (U >> 5) == 6 ? 2 : (U >> 4) == 14 ? 3 : (U >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of S is taken one byte at a time, and each of those bytes
    // gives '?'.
    if (I + Len > S.size()) Len = 1;
    if (Len == 1) {
      R += U < 0x80 ? char(U) : '?';
    } else if (Len == 2) {
      // C3 A9 decodes to 0xE9 and C3 BF to 0xFF, both kept; C4 80 gives 0x100, which becomes '?'.
      const unsigned Code = ((U & 0x1F) << 6) | (static_cast<unsigned char>(S[I + 1]) & 0x3F);
      R += Code <= 0xFF ? char(Code) : '?';
    } else {
      R += '?';
    }
    I += Len;
  }
  return R;
}

bool IsValidUtf8(std::string_view S) {
  for (size_t I = AsciiPrefixLength(S); I < S.size();) {
    const unsigned char U = static_cast<unsigned char>(S[I]);
    // A lead byte of no known form gets length 0 and makes the text invalid, as does a sequence
    // running past the end or a following byte not of the form 10xxxxxx. Empty text is valid.
    size_t Len = U < 0x80 ? 1 : (U >> 5) == 6 ? 2 : (U >> 4) == 14 ? 3 : (U >> 3) == 30 ? 4 : 0;
    if (Len == 0 || I + Len > S.size()) return false;
    for (size_t K = 1; K < Len; ++K)
      if ((static_cast<unsigned char>(S[I + K]) >> 6) != 2) return false;
    I += Len;
  }
  return true;
}
