/*
 * Stores one page of rows in a single text buffer with cell records that point into it, and serves
 * such pages from rows held in memory. TKXDataPage writes each row as its key cell followed by its
 * field cells, and FRows holds the index of each key cell, so a field is found at that index plus
 * 1 plus the field's position. TKXMemoryDataProvider keeps named fields as accessor functions.
 * FetchPage looks up the requested fields, PageRows picks the page's row positions in sort order,
 * and FLastRows keeps those positions so SetChecked can search them first.
 */
#include "controls/KXDataProvider.h"

#include <algorithm>
#include <numeric>

#include "core/KXException.h"
#include "SkStrUtils.h"

// ---------------------------------------------------------------------------------------------
// TKXDataPage

void TKXDataPage::Append(std::string_view AText, int8_t ACheck) {
  // The offset is read before the append, so each cell points at its own text: key "7" then cell
  // "Buy" give {0,1} and {1,3} over "7Buy".
  FCells.push_back({static_cast<uint32_t>(FText.size()), static_cast<uint32_t>(AText.size()), ACheck});
  FText.append(AText);
}

void TKXDataPage::AddRow(std::string_view AKey) {
  // The row starts at the index its key cell is about to take.
  FRows.push_back(static_cast<uint32_t>(FCells.size()));
  Append(AKey, -1);
}

void TKXDataPage::AddCell(std::string_view AText) {
  // A cell only has meaning after its row's key, so a cell added before any row throws.
  if (FRows.empty()) throw EKXException("A cell was added before its row.");
  Append(AText, -1);
}

void TKXDataPage::AddCheckCell(bool AChecked) {
  if (FRows.empty()) throw EKXException("A cell was added before its row.");
  // A check cell has no text; its 0 or 1 decides Checked without reading the text.
  Append({}, AChecked ? 1 : 0);
}

const TKXDataPage::TCell* TKXDataPage::Cell(int ARow, int AField) const {
  if (ARow < 0 || ARow >= RowCount() || AField < 0) return nullptr;
  // With rows starting at 0 and 3 (key plus two cells), Cell(0,1) is index 2 and Cell(0,2) reaches
  // At 3 == End 3, so it is missing.
  const size_t At = FRows[static_cast<size_t>(ARow)] + 1 + static_cast<size_t>(AField);
  const size_t End = static_cast<size_t>(ARow) + 1 < FRows.size() ? FRows[static_cast<size_t>(ARow) + 1] : FCells.size();
  return At < End ? &FCells[At] : nullptr;
}

std::string_view TKXDataPage::Key(int ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return {};
  const TCell& C = FCells[FRows[static_cast<size_t>(ARow)]];
  return std::string_view(FText).substr(C.Offset, C.Size);
}

std::string_view TKXDataPage::Text(int ARow, int AField) const {
  const TCell* C = Cell(ARow, AField);
  return C ? std::string_view(FText).substr(C->Offset, C->Size) : std::string_view();
}

bool TKXDataPage::Checked(int ARow, int AField) const {
  const TCell* C = Cell(ARow, AField);
  if (!C) return false;
  // A check cell's flag takes priority; otherwise the trimmed text is compared in any case with
  // the listed words.
  if (C->Check >= 0) return C->Check == 1;
  const std::string T = Trim(Text(ARow, AField));
  for (const char* True : {"1", "true", "t", "yes", "y", "on"})
    if (SameText(T, True)) return true;
  return false;
}

void TKXDataPage::Clear() {
  FText.clear();
  FCells.clear();
  FRows.clear();
}

// ---------------------------------------------------------------------------------------------
// TKXMemoryDataProvider

TKXMemoryDataProvider::TKXMemoryDataProvider(std::function<size_t()> ACount, TText AKey)
    : FCount(std::move(ACount)), FKey(std::move(AKey)) {}

void TKXMemoryDataProvider::AddText(std::string AName, TText AText) {
  // A name already declared (matched by SameText) only gets its text function replaced.
  if (TField* F = Find(AName)) {
    F->Text = std::move(AText);
    return;
  }
  FFields.push_back({std::move(AName), std::move(AText), {}, {}, {}});
}

void TKXMemoryDataProvider::AddCheck(std::string AName, TCheck AGet, TSetCheck ASet) {
  TField* F = Find(AName);
  if (!F) {
    FFields.push_back({std::move(AName), {}, {}, {}, {}});
    F = &FFields.back();
  }
  // An existing field keeps its text and order but takes the new getter and setter; an empty
  // setter makes SetChecked return false.
  F->Get = std::move(AGet);
  F->Set = std::move(ASet);
}

void TKXMemoryDataProvider::SetLess(const std::string& AName, TLess ALess) {
  TField* F = Find(AName);
  if (!F) throw EKXException("Unknown field \"" + AName + "\".");
  F->Less = std::move(ALess);
}

TKXMemoryDataProvider::TField* TKXMemoryDataProvider::Find(const std::string& AName) {
  for (TField& F : FFields)
    if (SameText(F.Name, AName)) return &F;
  return nullptr;
}

void TKXMemoryDataProvider::PageRows(const TKXPageRequest& ARequest, std::vector<size_t>& ARows) {
  const size_t N = FCount();
  // A negative offset or count counts as 0, and both ends are held within N: with N=25, Offset 20
  // and Count 10, the page is rows 20 to 25.
  const size_t Begin = std::min(N, static_cast<size_t>(std::max(ARequest.Offset, 0)));
  const size_t End = std::min(N, Begin + static_cast<size_t>(std::max(ARequest.Count, 0)));
  ARows.clear();
  TField* Sort = ARequest.SortField.empty() ? nullptr : Find(ARequest.SortField);
  // An unknown sort field throws instead of falling back to sequence order.
  if (!ARequest.SortField.empty() && !Sort) throw EKXException("Unknown field \"" + ARequest.SortField + "\".");
  if (!Sort || Begin == End) {
    for (size_t I = Begin; I < End; ++I) ARows.push_back(I);
    return;
  }
  // Only the page's rows are put in order: the rows before it are just kept before it.
  std::vector<size_t> Order(N);
  std::iota(Order.begin(), Order.end(), size_t(0));
  std::vector<std::string> Texts;
  TLess Less = Sort->Less;
  if (!Less && Sort->Get) {
    // A check field with no order of its own puts unchecked rows before checked ones.
    Less = [Get = Sort->Get](size_t A, size_t B) { return !Get(A) && Get(B); };
  } else if (!Less) {
    Texts.reserve(N);
    // Each row's text is computed once, then compared byte by byte.
    for (size_t I = 0; I < N; ++I) Texts.push_back(Sort->Text(I));
    Less = [&Texts](size_t A, size_t B) { return Texts[A] < Texts[B]; };
  }
  const bool Down = ARequest.Direction == sdDescending;
  // Equal rows keep their order in the sequence, so page boundaries neither repeat nor skip one.
  const auto Before = [&](size_t A, size_t B) {
    // For descending order the operands swap. Rows that compare equal fall back to their
    // positions, which keeps the order strict and repeatable across requests.
    if (Down ? Less(B, A) : Less(A, B)) return true;
    if (Down ? Less(A, B) : Less(B, A)) return false;
    return A < B;
  };
  const auto First = Order.begin() + static_cast<std::ptrdiff_t>(Begin);
  // nth_element puts row Begin in place with every row that sorts before it in front. partial_sort
  // then orders only the page: for N=100 and rows 20 to 30 it takes the 10 smallest of the last
  // 80.
  if (Begin > 0) std::nth_element(Order.begin(), First, Order.end(), Before);
  std::partial_sort(First, Order.begin() + static_cast<std::ptrdiff_t>(End), Order.end(), Before);
  ARows.assign(First, Order.begin() + static_cast<std::ptrdiff_t>(End));
}

void TKXMemoryDataProvider::FetchPage(const TKXPageRequest& ARequest, TKXDataPage& APage) {
  std::vector<TField*> Fields;
  for (const std::string& Name : ARequest.Fields) {
    // All fields are looked up before any row is added, so an unknown name throws with APage still
    // empty.
    TField* F = Find(Name);
    if (!F) throw EKXException("Unknown field \"" + Name + "\".");
    Fields.push_back(F);
  }
  PageRows(ARequest, FLastRows);
  for (size_t Row : FLastRows) {
    APage.AddRow(FKey(Row));
    for (TField* F : Fields) {
      // A field with a getter is sent as a check cell even when it also has text.
      if (F->Get)
        APage.AddCheckCell(F->Get(Row));
      else
        APage.AddCell(F->Text(Row));
    }
  }
}

bool TKXMemoryDataProvider::SetChecked(const std::string& ARowKey, const std::string& AField, bool AChecked) {
  TField* F = Find(AField);
  if (!F || !F->Set) return false;
  const size_t N = FCount();
  for (size_t Row : FLastRows) {
    // Row < N skips positions left over from a fetch made before the sequence shrank.
    if (Row < N && FKey(Row) == ARowKey) {
      F->Set(Row, AChecked);
      return true;
    }
  }
  // If the key is not on the last page, every row is scanned and the first matching key wins.
  for (size_t Row = 0; Row < N; ++Row) {
    if (FKey(Row) == ARowKey) {
      F->Set(Row, AChecked);
      return true;
    }
  }
  return false;
}
