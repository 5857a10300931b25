/*
 * Keeps header lines as plain strings in FLines and reads or replaces values by name. Name lookups
 * compare the text before the first ':' without regard to case, and only the first matching line
 * counts, except in Extract, which gathers every one. A read value is the trimmed text after the
 * colon, joined with its continuation lines when unfolding is on. SetValue writes through
 * FoldLine, so long lines are split on blanks or commas before they are stored.
 */
#include "SkHeaderList.h"

#include <cstdint>
#include <iterator>

#include "SkStrUtils.h"
#include "SkStringList.h"

namespace {

// "Name: Value", built in one allocation: every answer adds some ten of them.
std::string HeaderLine(std::string_view AName, std::string_view AValue) {
  std::string Line;
  Line.reserve(AName.size() + 2 + AValue.size());
  Line.append(AName).append(": ").append(AValue);
  return Line;
}

}  // namespace

void TSkHeaderList::AddValue(std::string_view AName, std::string_view AValue) { Add(HeaderLine(AName, AValue)); }

std::string TSkHeaderList::Names(int AIndex) const {
  const std::string& L = (*this)[AIndex];
  const size_t P = L.find(':');
  // A line with no colon counts as its own name.
  return P == std::string::npos ? L : L.substr(0, P);
}

int TSkHeaderList::IndexOfName(std::string_view AName) const {
  for (int I = 0; I < Count(); ++I) {
    const std::string& L = FLines[static_cast<size_t>(I)];
    const size_t P = L.find(':');
    // Lines without a colon, as continuation lines usually are, never match.
    if (P != std::string::npos && SameText(std::string_view(L).substr(0, P), AName)) return I;
  }
  return -1;
}

bool TSkHeaderList::IsContinuation(int AIndex) const {
  const std::string& L = FLines[static_cast<size_t>(AIndex)];
  // An empty line is never a continuation.
  return !L.empty() && (L[0] == ' ' || L[0] == '\t');
}

std::string TSkHeaderList::ValueFromIndex(int AIndex) const {
  const std::string& L = (*this)[AIndex];
  const size_t P = L.find(':');
  // A line with no colon has an empty value. Example: "Accept: a," followed by " b" reads as "a,
  // b" with unfolding on, and as "a," with it off.
  std::string V(P == std::string::npos ? std::string_view() : Trimmed(std::string_view(L).substr(P + 1)));
  if (FUnfoldLines)
    for (int I = AIndex + 1; I < Count() && IsContinuation(I); ++I) {
      V += ' ';
      V += Trimmed(FLines[static_cast<size_t>(I)]);
    }
  return V;
}

std::string TSkHeaderList::Values(std::string_view AName) const {
  const int I = IndexOfName(AName);
  return I < 0 ? std::string() : ValueFromIndex(I);
}

void TSkHeaderList::ValuesInto(std::initializer_list<std::pair<std::string_view, std::string*>> ATargets) const {
  // a request has a few lines and a record reads some twenty names: one walk instead of twenty
  uint64_t Found = 0;
  // Targets are cleared first, so a name with no line reads as empty, as Values gives.
  for (const auto& T : ATargets) T.second->clear();
  for (int I = 0; I < Count(); ++I) {
    const std::string& L = FLines[static_cast<size_t>(I)];
    const size_t P = L.find(':');
    if (P == std::string::npos) continue;
    const std::string_view Name = std::string_view(L).substr(0, P);
    uint64_t Bit = 1;
    for (const auto& T : ATargets) {
      // Each target has one bit in Found marking it filled, so, as in IndexOfName, the first
      // matching line wins and later ones are skipped.
      if (!(Found & Bit) && SameText(Name, T.first)) {
        *T.second = ValueFromIndex(I);
        Found |= Bit;
      }
      Bit <<= 1;
    }
  }
}

void TSkHeaderList::DeleteContinuations(int AIndex) {
  while (AIndex + 1 < Count() && IsContinuation(AIndex + 1)) Delete(AIndex + 1);
}

std::vector<std::string> TSkHeaderList::FoldLine(std::string ALine) const {
  std::vector<std::string> R;
  const size_t Max = static_cast<size_t>(FFoldLinesLength);
  // Example with length 10: "X: aaaa bbbbbb" is 14 long, and the scan from index 10 down finds the
  // blank at 7. That gives "X: aaaa", then " bbbbbb", which fits and ends the loop.
  while (FFoldLines && Max > 0 && ALine.size() > Max) {
    // the last blank, tab or comma that keeps this piece within the length; index 0 of a
    // continuation line is its own leading blank and never a break
    size_t Break = std::string::npos;
    for (size_t I = std::min(Max, ALine.size() - 1); I > 0; --I)
      if (ALine[I] == ' ' || ALine[I] == '\t' || (ALine[I] == ',' && I < Max)) {
        Break = I;
        break;
      }
    // With no break point, the rest is kept as one overlong line.
    if (Break == std::string::npos) break;
    // A comma ends its piece and stays on it, which is why it must sit before Max. A blank is
    // dropped together with the blanks around it, and the rest starts with one blank.
    if (ALine[Break] == ',') {
      R.push_back(ALine.substr(0, Break + 1));
      ALine = " " + TrimLeft(std::string_view(ALine).substr(Break + 1));
    } else {
      R.push_back(TrimRight(std::string_view(ALine).substr(0, Break)));
      ALine = " " + TrimLeft(std::string_view(ALine).substr(Break));
    }
    // Only blanks were left, so no empty continuation line is kept.
    if (ALine == " ") return R;
  }
  R.push_back(std::move(ALine));
  return R;
}

void TSkHeaderList::SetValue(std::string_view AName, std::string_view AValue) {
  int I = IndexOfName(AName);
  if (AValue.empty()) {
    if (I >= 0) {
      DeleteContinuations(I);
      Delete(I);
    }
    return;
  }
  std::vector<std::string> Folded = FoldLine(HeaderLine(AName, AValue));
  if (I < 0) {
    // A new name goes at the end, together with its continuation lines.
    FLines.insert(FLines.end(), std::make_move_iterator(Folded.begin()), std::make_move_iterator(Folded.end()));
    return;
  }
  // With folding on, the old continuation lines are removed before the new pieces go in after the
  // replaced line.
  if (FFoldLines) DeleteContinuations(I);
  FLines[static_cast<size_t>(I)] = std::move(Folded[0]);
  FLines.insert(FLines.begin() + I + 1, std::make_move_iterator(Folded.begin() + 1), std::make_move_iterator(Folded.end()));
}

void TSkHeaderList::Extract(std::string_view AName, TSkStringList& ADest) const {
  // Continuation lines are skipped even when their text looks like a name.
  for (int I = 0; I < Count(); ++I)
    if (!IsContinuation(I) && SameText(Names(I), AName)) ADest.Add(ValueFromIndex(I));
}

std::string TSkHeaderList::Text() const {
  std::string R;
  for (const std::string& L : FLines) R += L + "\r\n";
  return R;
}
