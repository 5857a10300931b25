/*
 * Shows one page of a data provider's rows as a table and takes back what the browser changed.
 * Columns attach themselves to a grid and say which field each shows and how (text, check box,
 * button, link). Each render runs FetchPage through TakeSnapshot, which records in TRendered the
 * page, sort, row keys and a hash per row; a full render also advances the serial. An asynchronous
 * render compares the snapshot before and after and sends only rows whose hash changed, the pager
 * and the new state, or the whole table when the page, sort, enabled state or keys moved. Posted
 * state is applied only when its serial matches, because its row numbers are positions on the
 * rendered page; commands go through RunCommand from a submit or from the registered callback.
 */
#include "controls/KXDataGrid.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "content/KXInternalFiles.h"
#include "core/KXException.h"
#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "render/KXXMLTag.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"

namespace {

// Registers both classes while the program starts up; each constructor names the flag, so it is
// referenced.
const bool GRegistered = KXRegisterClass<TKXGridColumn>() && KXRegisterClass<TKXDataGrid>();

// The callback parameter whose value RunCommand receives as its command.
const char* const kCommandParam = "kx_param";
// The address the grid script is served under: RenderScripts registers it as an internal file and
// adds it to the page.
const char* const kScript = "/js/KXDynGridScript.js";

// The look every grid starts from; a style sheet of the application's overrides it.
const char* const kGridStyle =
    ".kx-grid{overflow:auto;font-family:system-ui,sans-serif;font-size:14px;}\r\n"
    ".kx-grid table{border-collapse:collapse;width:100%;}\r\n"
    ".kx-grid caption{text-align:left;font-weight:600;padding:4px 0;}\r\n"
    ".kx-grid th,.kx-grid td{padding:4px 8px;border-bottom:1px solid #ddd;}\r\n"
    ".kx-grid th{background:#f4f5f7;font-weight:600;text-align:left;}\r\n"
    ".kx-grid th button{font:inherit;border:0;background:none;padding:0;cursor:pointer;}\r\n"
    ".kx-grid tbody tr[aria-selected=true]{background:#dbe8ff;}\r\n"
    ".kx-grid tbody tr:focus,.kx-grid button:focus,.kx-grid a:focus,.kx-grid input:focus{outline:2px solid #1a5fd0;outline-offset:-2px;}\r\n"
    ".kx-grid-pager{padding:4px 0;}\r\n"
    ".kx-grid-pager button{min-width:28px;margin-right:4px;}\r\n"
    ".kx-grid-info{margin:0 8px 0 4px;}\r\n";

// A 64-bit FNV-1a hash over the parts of a row, each closed by a byte no text holds.
struct THash {
  uint64_t Value = 1469598103934665603ull;
  void Add(std::string_view AText) {
    for (unsigned char C : AText) Value = (Value ^ C) * 1099511628211ull;
    // Closing each part keeps the boundaries in the hash, so the parts "ab","c" and "a","bc" give
    // different values.
    Value = (Value ^ 0xFF) * 1099511628211ull;
  }
};

// The whole text must be a number: "12" gives true, while "12x", "" and values out of range give
// false. On "12x" VValue is already 12, so callers must not read it after false.
bool ParseInt(std::string_view AText, int& VValue) {
  const auto R = std::from_chars(AText.data(), AText.data() + AText.size(), VValue);
  return R.ec == std::errc() && R.ptr == AText.data() + AText.size();
}

// "1.4.7" as row positions; anything that is not a number is left out.
std::vector<int> ParseRows(std::string_view AText) {
  // "1.x.-2.4" gives {1, 4}: negative numbers and other pieces are dropped and duplicates are
  // kept. The upper bound is checked by the caller.
  std::vector<int> Rows;
  for (const std::string& Piece : SplitString(std::string(AText), '.')) {
    int Row;
    if (ParseInt(Piece, Row) && Row >= 0) Rows.push_back(Row);
  }
  return Rows;
}

// A row's hash: its key, cells and selection, as the row markup shows them.
uint64_t RowHash(const TKXDataPage& APage, int ARow, int AFields, bool ASelected) {
  // AFields covers every requested field, link addresses included, so a changed address also
  // changes the hash even though the cell text stays the same.
  THash H;
  H.Add(APage.Key(ARow));
  for (int F = 0; F < AFields; ++F) {
    H.Add(APage.Text(ARow, F));
    H.Add(APage.Checked(ARow, F) ? "1" : "0");
  }
  H.Add(ASelected ? "s" : "-");
  // ApplyState stores 0 to force a row to be sent again and leaves 0 rows alone, so a computed
  // hash may never be 0; one that comes out 0 is stored as 1.
  return H.Value == 0 ? 1 : H.Value;   // 0 marks a row that must be sent again
}

// An address from the data is linked only with a scheme that navigates (a script's or a data
// address would run in the page); browsers drop blanks and controls inside a scheme, so does this.
bool SafeAddress(std::string_view AURL) {
  std::string Scheme;
  for (char C : AURL) {
    if (C == ':') break;
    if (C == '/' || C == '?' || C == '#') return true;   // relative
    if (static_cast<unsigned char>(C) > ' ') Scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  }
  if (AURL.find(':') == std::string_view::npos) return true;
  return Scheme == "http" || Scheme == "https" || Scheme == "mailto";
}

// taLeftJustify, and any value not listed, gives "left".
const char* AlignText(TKXAlignment A) {
  switch (A) {
    case taRightJustify: return "right";
    case taCenter: return "center";
    default: return "left";
  }
}

}  // namespace

// The property system writes each value as the name at its position, so each list has to follow
// the order of its enum.
const TKXEnumInfo& KXGridColumnKindInfo() {
  static const TKXEnumInfo Info{"TKXGridColumnKind", {"gcText", "gcCheckBox", "gcButton", "gcLink"}};
  return Info;
}

const TKXEnumInfo& KXGridSelectionInfo() {
  static const TKXEnumInfo Info{"TKXGridSelection", {"gsNone", "gsSingle", "gsMultiple"}};
  return Info;
}

const TKXEnumInfo& KXSortDirectionInfo() {
  static const TKXEnumInfo Info{"TKXSortDirection", {"sdAscending", "sdDescending"}};
  return Info;
}

// ---------------------------------------------------------------------------------------------
// TKXGridColumn

const TKXClassInfo& TKXGridColumn::StaticClassInfo() {
  using T = TKXGridColumn;
  // The column's published properties, which forms stream and set by name, together with its two
  // click events.
  static const TKXClassInfo Info = KXClass<T, TKXComponent>("TKXGridColumn").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXStringProp("FieldName", &T::FieldName, &T::SetFieldName),
      KXIntProp("Width", &T::Width, &T::SetWidth),
      KXEnumProp("Alignment", &T::Alignment, &T::SetAlignment, KXAlignmentInfo()),
      KXEnumProp("Kind", &T::Kind, &T::SetKind, KXGridColumnKindInfo()),
      KXStringProp("URLField", &T::URLField, &T::SetURLField),
      KXStringProp("ButtonCaption", &T::ButtonCaption, &T::SetButtonCaption),
      KXBoolProp("Sortable", &T::Sortable, &T::SetSortable),
      KXStringProp("Confirmation", &T::Confirmation, &T::SetConfirmation),
      KXEventProp("OnClick", &T::OnClick),
      KXEventProp("OnAsyncClick", &T::OnAsyncClick),
  });
  return Info;
}

TKXGridColumn::TKXGridColumn(TKXComponent* AOwner) : TKXComponent(AOwner) { (void)GRegistered; }

// A column that dies while attached leaves its grid's list, so the grid never reaches a freed
// column.
TKXGridColumn::~TKXGridColumn() {
  if (FGrid) FGrid->DetachColumn(this);
}

// The column leaves its old grid before it joins a new one. A parent that is not a grid leaves it
// detached, and re-parenting to the same grid moves the column to the end of that grid's list,
// which changes its index.
void TKXGridColumn::SetParentComponent(TKXComponent* AParent) {
  if (FGrid) FGrid->DetachColumn(this);
  if (auto* Grid = KXCast<TKXDataGrid>(AParent)) Grid->AttachColumn(this);
}

TKXComponent* TKXGridColumn::GetParentComponent() const { return FGrid; }

// A detached column reports nothing: its changes show once it is attached, because AttachColumn
// itself calls ColumnChanged.
void TKXGridColumn::Changed() {
  if (FGrid) FGrid->ColumnChanged();
}

void TKXGridColumn::SetCaption(const std::string& AValue) {
  // With the comma operator, the store and Changed happen only when the value differs, and the
  // same holds for each setter below.
  if (AValue != FCaption) FCaption = AValue, Changed();
}
void TKXGridColumn::SetFieldName(const std::string& AValue) {
  if (AValue != FFieldName) FFieldName = AValue, Changed();
}
void TKXGridColumn::SetWidth(int AValue) {
  // A negative width is stored as 0, which HeadMarkup treats as no width.
  if (AValue != FWidth) FWidth = std::max(AValue, 0), Changed();
}
void TKXGridColumn::SetAlignment(TKXAlignment AValue) {
  if (AValue != FAlignment) FAlignment = AValue, Changed();
}
void TKXGridColumn::SetKind(TKXGridColumnKind AValue) {
  if (AValue != FKind) FKind = AValue, Changed();
}
void TKXGridColumn::SetURLField(const std::string& AValue) {
  if (AValue != FURLField) FURLField = AValue, Changed();
}
void TKXGridColumn::SetButtonCaption(const std::string& AValue) {
  if (AValue != FButtonCaption) FButtonCaption = AValue, Changed();
}
void TKXGridColumn::SetSortable(bool AValue) {
  if (AValue != FSortable) FSortable = AValue, Changed();
}

// ---------------------------------------------------------------------------------------------
// TKXDataGrid

struct TKXDataGrid::TRendered {
  unsigned Serial = 0;   // advances with every render of the whole table
  // Both -1 until the first snapshot, so the first asynchronous render after construction always
  // finds a difference and sends the whole table.
  int PageIndex = -1, RowCount = -1;
  int Fields = 0;   // cells per row
  bool Enabled = true;
  std::string SortField;
  TKXSortDirection Direction = sdAscending;
  // The keys of the rendered rows in page order; any difference in order or number makes the next
  // asynchronous render send the whole table.
  std::vector<std::string> Keys;
  std::vector<uint64_t> Rows;   // per row, a hash of what it shows
};

const TKXClassInfo& TKXDataGrid::StaticClassInfo() {
  using T = TKXDataGrid;
  static const TKXClassInfo Info = KXClass<T, TKXCustomInputControl>("TKXDataGrid").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXStringProp("EmptyText", &T::EmptyText, &T::SetEmptyText),
      KXIntProp("PageSize", &T::PageSize, &T::SetPageSize),
      KXIntProp("PageIndex", &T::PageIndex, &T::SetPageIndex),
      KXStringProp("SortField", &T::SortField, &T::SetSortField),
      KXEnumProp("SortDirection", &T::SortDirection, &T::SetSortDirection, KXSortDirectionInfo()),
      KXEnumProp("Selection", &T::Selection, &T::SetSelection, KXGridSelectionInfo()),
      KXEventProp("OnRowClick", &T::OnRowClick),
      KXEventProp("OnAsyncRowClick", &T::OnAsyncRowClick),
  });
  return Info;
}

// FRendered exists from the start, so StateText, ApplyState and the renders can always dereference
// it.
TKXDataGrid::TKXDataGrid(TKXComponent* AOwner) : TKXCustomInputControl(AOwner), FRendered(std::make_unique<TRendered>()) {
  (void)GRegistered;
  // A grid renders a fixed size and posts its state field, so it needs the surrounding form tag;
  // it also takes focus.
  FWidth = 400;
  FHeight = 300;
  SetRenderSize(true);
  FAutoSize = false;
  FNeedsFormTag = true;
  FCanReceiveFocus = true;
  // The grid's script reports its own changes (the state field): the generic hooks would only
  // name its boxes and buttons.
  FSubmitOnAsyncEvent = false;
}

// The columns' destructors would otherwise call DetachColumn on a grid that no longer exists.
TKXDataGrid::~TKXDataGrid() {
  for (TKXGridColumn* C : FColumns) C->FGrid = nullptr;
}

// Nothing checks for duplicates here; SetParentComponent detaches first, so a column is listed
// once when it arrives through that path. Its position in FColumns is the column number used in
// commands, state and element ids.
void TKXDataGrid::AttachColumn(TKXGridColumn* AColumn) {
  AColumn->FGrid = this;
  FColumns.push_back(AColumn);
  ColumnChanged();
}

// Removes every entry for the column; a column that is not listed leaves the list as it was, but
// ColumnChanged is still called.
void TKXDataGrid::DetachColumn(TKXGridColumn* AColumn) {
  FColumns.erase(std::remove(FColumns.begin(), FColumns.end(), AColumn), FColumns.end());
  AColumn->FGrid = nullptr;
  ColumnChanged();
}

// The setters run before AttachColumn, while FGrid is still null, so their Changed calls do
// nothing and the only notification comes from the attach.
TKXGridColumn* TKXDataGrid::AddColumn(const std::string& ACaption, const std::string& AFieldName, TKXGridColumnKind AKind) {
  auto* C = new TKXGridColumn(this);
  C->SetCaption(ACaption);
  C->SetFieldName(AFieldName);
  C->SetKind(AKind);
  AttachColumn(C);
  return C;
}

// The grid does not own this provider: any provider it owned is released first, and the caller has
// to keep this one alive for as long as the grid uses it.
void TKXDataGrid::SetProvider(IKXDataProvider* AProvider) {
  FOwnProvider.reset();
  FProvider = AProvider;
  ColumnChanged();
}

// The raw pointer is read before the move, because AProvider is empty once it has been moved.
void TKXDataGrid::SetProvider(std::unique_ptr<IKXDataProvider> AProvider) {
  FProvider = AProvider.get();
  FOwnProvider = std::move(AProvider);
  ColumnChanged();
}

void TKXDataGrid::SetCaption(const std::string& AValue) {
  if (AValue != FCaption) FCaption = AValue, ColumnChanged();
}
void TKXDataGrid::SetEmptyText(const std::string& AValue) {
  if (AValue != FEmptyText) FEmptyText = AValue, ColumnChanged();
}
// At least 1, because PageCount and FetchPage divide and multiply by it.
void TKXDataGrid::SetPageSize(int AValue) {
  AValue = std::max(AValue, 1);
  if (AValue != FPageSize) FPageSize = AValue, ColumnChanged();
}
// Only the lower bound is applied here; FetchPage lowers the index to the last page once it knows
// the row count. Page and sort changes only invalidate, because the asynchronous render notices
// them itself by comparing snapshots.
void TKXDataGrid::SetPageIndex(int AValue) {
  AValue = std::max(AValue, 0);
  if (AValue != FPageIndex) FPageIndex = AValue, Invalidate();
}
void TKXDataGrid::SetSortField(const std::string& AValue) {
  if (AValue != FSortField) FSortField = AValue, Invalidate();
}
void TKXDataGrid::SetSortDirection(TKXSortDirection AValue) {
  if (AValue != FSortDirection) FSortDirection = AValue, Invalidate();
}
// gsNone drops every key, while gsSingle keeps one key: the first in the set's order.
void TKXDataGrid::SetSelection(TKXGridSelection AValue) {
  if (AValue == FSelection) return;
  FSelection = AValue;
  if (AValue == gsNone) FSelected.clear();
  if (AValue == gsSingle && FSelected.size() > 1) FSelected.erase(std::next(FSelected.begin()), FSelected.end());
  ColumnChanged();
}

// Rounds up, with at least one page: 25 rows at 10 a page gives (25+9)/10 = 3, and 0 rows gives 1.
int TKXDataGrid::PageCount() const { return std::max(1, (FRowCount + FPageSize - 1) / FPageSize); }

void TKXDataGrid::SetSelected(const std::string& ARowKey, bool ASelected) {
  // Nothing happens when the key already has that state, or when a key is selected while selection
  // is gsNone. In gsSingle mode, selecting a key drops all the others first.
  if (ASelected == IsSelected(ARowKey) || (ASelected && FSelection == gsNone)) return;
  if (ASelected && FSelection == gsSingle) FSelected.clear();
  if (ASelected)
    FSelected.insert(ARowKey);
  else
    FSelected.erase(ARowKey);
  Invalidate();
}

void TKXDataGrid::ClearSelection() {
  if (FSelected.empty()) return;
  FSelected.clear();
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Posted state and commands

void TKXDataGrid::ListInputNames(TSkStringList& AList) {
  // The grid posts a single field, "<name>_STATE", and the list is cleared first, so it holds only
  // that name.
  AList.Clear();
  AList.Add(HTMLName() + "_STATE");
}

bool TKXDataGrid::OwnsInputName(const std::string& AName) { return AName == HTMLName() + "_STATE"; }

// "v:<serial>;s:<rows>;c<column>:<rows>": the rows (positions on the page the browser shows)
// that are selected and, per check box column, checked. Plain forms post each piece as a field of
// its own, which arrive joined with ",".
std::string TKXDataGrid::StateText() const {
  // At serial 3 with rows 0 and 2 selected and row 2 checked in check box column 1, the text is
  // "v:3;s:0.2;c1:2". A piece with no rows still appears (as "s:"), and check box columns without
  // a field are left out. Rows come from FPage, the page fetched last.
  std::string S = "v:" + std::to_string(FRendered->Serial);
  const auto Rows = [&](auto&& AIncluded) {
    std::string R;
    for (int Row = 0; Row < FPage.RowCount(); ++Row)
      if (AIncluded(Row)) R += (R.empty() ? "" : ".") + std::to_string(Row);
    return R;
  };
  if (FSelection != gsNone)
    S += ";s:" + Rows([&](int Row) { return IsSelected(std::string(FPage.Key(Row))); });
  for (int C = 0; C < ColumnCount(); ++C)
    if (FColumns[static_cast<size_t>(C)]->Kind() == gcCheckBox && FieldOf(C) >= 0)
      S += ";c" + std::to_string(C) + ":" + Rows([&](int Row) { return FPage.Checked(Row, FieldOf(C)); });
  return S;
}

// The posted value of the state field is read as state text.
void TKXDataGrid::RestoreValue(const std::string& AValue) { ApplyState(AValue); }

void TKXDataGrid::ApplyState(const std::string& AState) {
  if (!FEnabled) return;   // a disabled grid takes nothing from the browser
  // Pieces of one kind may come apart (plain forms): they are gathered first. Only the kinds
  // this grid has are kept, so a post cannot make the gathering search a list of its own making.
  std::vector<std::pair<std::string, std::string>> Pieces;
  // Accepts "v", "s" and "c" followed by the number of a check box column, so a post cannot add
  // kinds of its own.
  const auto Known = [this](const std::string& AName) {
    if (AName == "v" || AName == "s") return true;
    int Column;
    return AName.size() > 1 && AName[0] == 'c' && ParseInt(std::string_view(AName).substr(1), Column) &&
           Column < ColumnCount() && FColumns[static_cast<size_t>(Column)]->Kind() == gcCheckBox;
  };
  // Plain forms join their fields with ",": "v:3,s:1,c2:0,c2:4" gives the pieces v "3", s "1" and
  // c2 "0.4".
  for (const std::string& Raw : SplitString(ReplaceAll(AState, ",", ";"), ';')) {
    const size_t Colon = Raw.find(':');
    if (Colon == std::string::npos) continue;
    const std::string Name = Raw.substr(0, Colon), Rows = Raw.substr(Colon + 1);
    if (!Known(Name)) continue;
    // A repeated kind appends its rows with "."; an empty first piece followed by "4" gives "4",
    // with no leading dot.
    auto It = std::find_if(Pieces.begin(), Pieces.end(), [&](const auto& P) { return P.first == Name; });
    if (It == Pieces.end())
      Pieces.emplace_back(Name, Rows);
    else if (!Rows.empty())
      It->second += (It->second.empty() ? "" : ".") + Rows;
  }
  const auto Find = [&](const std::string& AName) -> const std::string* {
    for (const auto& P : Pieces)
      if (P.first == AName) return &P.second;
    return nullptr;
  };
  // The rows are those of the page the browser shows: state of another render names other rows.
  int Serial;
  // A missing, non-numeric or different serial drops the whole post, selection and checks alike.
  const std::string* Version = Find("v");
  if (!Version || !ParseInt(*Version, Serial) || static_cast<unsigned>(Serial) != FRendered->Serial) return;
  const int Count = FPage.RowCount();
  // One flag per row of the current page; positions past its end are ignored. A kind that is
  // absent gives all false, and this is how a plain form reports unchecked boxes, which it does
  // not post.
  const auto Listed = [&](const std::string* ARows) {
    std::vector<bool> In(static_cast<size_t>(Count));
    if (ARows)
      for (int Row : ParseRows(*ARows))
        if (Row < Count) In[static_cast<size_t>(Row)] = true;
    return In;
  };
  // Only keys on the current page change, so selections made on other pages stay. In gsSingle mode
  // each listed row clears the set, so the last listed row wins.
  if (FSelection != gsNone) {
    const std::vector<bool> Selected = Listed(Find("s"));
    for (int Row = 0; Row < Count; ++Row) {
      const std::string Key(FPage.Key(Row));
      if (Selected[static_cast<size_t>(Row)]) {
        if (FSelection == gsSingle) FSelected.clear();
        FSelected.insert(Key);
      } else {
        FSelected.erase(Key);
      }
    }
    // The browser shows the rows so selected already: they are not sent again for it.
    for (int Row = 0; Row < Count; ++Row)
      if (uint64_t& Hash = FRendered->Rows[static_cast<size_t>(Row)]; Hash != 0)
        Hash = RowHash(FPage, Row, FRendered->Fields, IsSelected(std::string(FPage.Key(Row))));
  }
  for (int C = 0; C < ColumnCount(); ++C) {
    TKXGridColumn* Column = FColumns[static_cast<size_t>(C)];
    const int Field = FieldOf(C);
    // Check states go to the provider only for columns with a field, and only when there is a
    // provider; unchanged rows are skipped, and the key and field name identify each change.
    if (Column->Kind() != gcCheckBox || Field < 0 || !FProvider) continue;
    const std::vector<bool> Checked = Listed(Find("c" + std::to_string(C)));
    for (int Row = 0; Row < Count; ++Row) {
      const bool Now = Checked[static_cast<size_t>(Row)];
      if (Now == FPage.Checked(Row, Field)) continue;
      FProvider->SetChecked(std::string(FPage.Key(Row)), Column->FieldName(), Now);
      // Sent again whatever the provider did: a refused change must show the stored value.
      FRendered->Rows[static_cast<size_t>(Row)] = 0;
      Invalidate();
    }
  }
}

// Submits run commands as non-asynchronous, so the synchronous handlers (OnRowClick, OnClick) are
// the ones that fire.
void TKXDataGrid::DoSubmit(const std::string& AParam) {
  FSubmitParam = AParam;
  RunCommand(AParam, false);
}

// Commands are "page:<n>", "sort:<column>", "row:<row>" and "cell:<column>:<row>[:1]". The second
// part must be a non-negative number; unknown verbs and short commands do nothing, and a disabled
// grid ignores them all.
void TKXDataGrid::RunCommand(const std::string& ACommand, bool AAsync) {
  if (!FEnabled) return;
  const std::vector<std::string> Parts = SplitString(ACommand, ':');
  int A = -1, B = -1;
  if (Parts.size() < 2 || !ParseInt(Parts[1], A) || A < 0) return;
  const std::string& Verb = Parts[0];
  if (Verb == "page") {
    // A page past the end is lowered to the last one at the next fetch.
    SetPageIndex(A);
  } else if (Verb == "sort") {
    if (A >= ColumnCount()) return;
    const TKXGridColumn* Column = FColumns[static_cast<size_t>(A)];
    if (!Column->Sortable() || !FProvider || !FProvider->CanSort(Column->FieldName())) return;
    // The same field (compared with SameText) flips the direction; another field starts ascending.
    // Either way the grid goes back to the first page, so sorting by column 2 twice gives
    // ascending and then descending.
    if (SameText(FSortField, Column->FieldName())) {
      SetSortDirection(FSortDirection == sdAscending ? sdDescending : sdAscending);
    } else {
      SetSortField(Column->FieldName());
      SetSortDirection(sdAscending);
    }
    SetPageIndex(0);
  } else if (Verb == "row") {
    // Row numbers are positions on the current page, and the handler receives that row's key.
    if (A >= FPage.RowCount()) return;
    const std::string Key(FPage.Key(A));
    // A copy: the handler may free the grid, and the event with it.
    if (const TKXGridRowEvent Event = AAsync ? OnAsyncRowClick : OnRowClick) Event(this, Key);
  } else if (Verb == "cell") {
    if (A >= ColumnCount() || Parts.size() < 3 || !ParseInt(Parts[2], B) || B < 0 || B >= FPage.RowCount()) return;
    TKXGridColumn* Column = FColumns[static_cast<size_t>(A)];
    // The flag is true only when a fourth part is exactly "1".
    TKXGridCell Cell{std::string(FPage.Key(B)), Parts.size() > 3 && Parts[3] == "1"};
    // A copy: the handler may free the column, and the event with it.
    if (const TKXGridCellEvent Event = AAsync ? Column->OnAsyncClick : Column->OnClick) Event(Column, Cell);
  }
}

// ---------------------------------------------------------------------------------------------
// Rendering

void TKXDataGrid::FetchPage() {
  // Every column's field and address index starts at -1. Without a provider the grid has no rows
  // and is on page 0, and renders show the empty text.
  FPage.Clear();
  FFieldIndex.assign(FColumns.size(), -1);
  FURLIndex.assign(FColumns.size(), -1);
  if (!FProvider) {
    FRowCount = 0;
    FPageIndex = 0;
    return;
  }
  TKXPageRequest Request;
  for (size_t C = 0; C < FColumns.size(); ++C) {
    const std::string& Field = FColumns[C]->FieldName();
    if (Field.empty()) continue;
    // A column's index is its field's position in the request; columns without a field request
    // nothing, and their cells show empty text.
    FFieldIndex[C] = static_cast<int>(Request.Fields.size());
    Request.Fields.push_back(Field);
  }
  // The link addresses come after the shown fields, so the state's cells keep their places.
  for (size_t C = 0; C < FColumns.size(); ++C) {
    if (FColumns[C]->Kind() != gcLink || FColumns[C]->URLField().empty()) continue;
    FURLIndex[C] = static_cast<int>(Request.Fields.size());
    Request.Fields.push_back(FColumns[C]->URLField());
  }
  // A negative count is treated as 0. With 25 rows at 10 a page, an index of 7 drops to 2, giving
  // offset 20 and count 10.
  FRowCount = std::max(FProvider->RowCount(), 0);
  FPageIndex = std::min(FPageIndex, PageCount() - 1);
  Request.Offset = FPageIndex * FPageSize;
  Request.Count = FPageSize;
  // A field the provider cannot sort by stays in FSortField, but the page is fetched without a
  // sort.
  if (!FSortField.empty() && FProvider->CanSort(FSortField)) {
    Request.SortField = FSortField;
    Request.Direction = FSortDirection;
  }
  FProvider->FetchPage(Request, FPage);
}

// Empty when the column has no address field or SafeAddress refuses the address. It reads FPage
// and FURLIndex, so FetchPage must already have run.
std::string TKXDataGrid::LinkAddress(int AColumn, int ARow) const {
  const int Field = FURLIndex[static_cast<size_t>(AColumn)];
  if (Field < 0) return {};
  const std::string_view URL = FPage.Text(ARow, Field);
  return SafeAddress(URL) ? std::string(URL) : std::string();
}

// The first text column that has a field names the row in the labels of its controls; without one
// the name is "row N", counted from 1.
std::string TKXDataGrid::RowLabel(int ARow) const {
  for (int C = 0; C < ColumnCount(); ++C)
    if (FColumns[static_cast<size_t>(C)]->Kind() == gcText && FieldOf(C) >= 0) return std::string(FPage.Text(ARow, FieldOf(C)));
  return "row " + std::to_string(ARow + 1);
}

// A width or a non-left alignment adds a style: width 80 with right alignment gives
// style="width:80px;text-align:right;". Once a style is written it always carries text-align, even
// "left".
std::string TKXDataGrid::HeadMarkup(bool APlain) const {
  std::string S = "<thead><tr>";
  const std::string N = HTMLName();
  // The selection column of a plain table comes first.
  if (APlain && FSelection != gsNone) S += "<th scope=\"col\">Select</th>";
  for (int C = 0; C < ColumnCount(); ++C) {
    const TKXGridColumn* Column = FColumns[static_cast<size_t>(C)];
    const bool Sorted = !FSortField.empty() && SameText(FSortField, Column->FieldName());
    S += "<th scope=\"col\"";
    if (Column->Width() > 0 || Column->Alignment() != taLeftJustify) {
      S += " style=\"";
      if (Column->Width() > 0) S += "width:" + std::to_string(Column->Width()) + "px;";
      S += std::string("text-align:") + AlignText(Column->Alignment()) + ";\"";
    }
    if (Sorted) S += FSortDirection == sdAscending ? " aria-sort=\"ascending\"" : " aria-sort=\"descending\"";
    S += '>';
    // A sort control appears only when the column is sortable and the provider can sort by its
    // field; otherwise the header shows the caption alone.
    const bool CanSort = Column->Sortable() && FProvider && !Column->FieldName().empty() && FProvider->CanSort(Column->FieldName());
    const std::string Caption = TextToHTML(Column->Caption(), true, false);
    if (CanSort && !APlain) {
      // data-kx-sort carries the column number the script sends back as "sort:<column>".
      S += "<button type=\"button\" id=\"" + N + "_S" + std::to_string(C) + "\" data-kx-sort=\"" + std::to_string(C) +
           (FEnabled ? "\">" : "\" disabled>") + Caption;
      if (Sorted) S += FSortDirection == sdAscending ? "<span aria-hidden=\"true\"> &#9650;</span>"
                                                     : "<span aria-hidden=\"true\"> &#9660;</span>";
      S += "</button>";
    } else if (CanSort) {
      // A plain form has no script, so the header becomes a submit button that carries the sort
      // command in its name.
      S += KXPlainSubmitMarkup(N, "sort:" + std::to_string(C), Column->Caption());
    } else {
      S += Caption;
    }
    S += "</th>";
  }
  return S + "</tr></thead>";
}

// Rows are most of a page: each is appended in place, from texts made once per render.
struct TKXDataGrid::TRowParts {
  std::string Name;                   // the grid's HTMLName
  std::vector<std::string> Captions;  // per column, encoded
  std::vector<std::string> Numbers;   // per column, its index as text
  std::vector<std::string> Cells;     // per column, the opening of its cells
  bool Labelled = false;              // a column needs the row's label (its controls' names)
};

// Made once per render, so rows do not encode captions or number columns over and over. Labelled
// is true as soon as any column is not plain text.
TKXDataGrid::TRowParts TKXDataGrid::RowParts() const {
  TRowParts P;
  P.Name = HTMLName();
  for (const TKXGridColumn* Column : FColumns) {
    P.Captions.push_back(TextToHTML(Column->Caption(), false, false));
    P.Numbers.push_back(std::to_string(P.Numbers.size()));
    P.Cells.push_back(Column->Alignment() == taLeftJustify
                          ? std::string("<td>")
                          : std::string("<td style=\"text-align:") + AlignText(Column->Alignment()) + "\">");
    P.Labelled = P.Labelled || Column->Kind() != gcText;
  }
  return P;
}

void TKXDataGrid::AppendRow(std::string& S, const TRowParts& P, int ARow) const {
  const std::string Row = std::to_string(ARow);
  const std::string_view Key = FPage.Key(ARow);
  const std::string Label = P.Labelled ? TextToHTML(RowLabel(ARow), false, false) : std::string();
  // Only the first row is in the tab sequence; tabindex -1 keeps the other rows focusable by
  // script but out of tab order.
  AppendAll(S, {"<tr id=\"", P.Name, "_R", Row, ARow == 0 ? "\" tabindex=\"0\"" : "\" tabindex=\"-1\""});
  // aria-selected is written only when the grid allows selection.
  if (FSelection != gsNone) S += IsSelected(std::string(Key)) ? " aria-selected=\"true\"" : " aria-selected=\"false\"";
  S += '>';
  for (size_t C = 0; C < FColumns.size(); ++C) {
    const TKXGridColumn* Column = FColumns[C];
    const int Field = FFieldIndex[C];
    const std::string_view Text = Field >= 0 ? FPage.Text(ARow, Field) : std::string_view();
    S += P.Cells[C];
    switch (Column->Kind()) {
      case gcText:
        AppendTextToHTML(S, Text, true, false);
        break;
      case gcCheckBox:
        // The id joins the row and column numbers (N_R2_C1), and the label joins the column
        // caption and the row label, so each box names its row.
        AppendAll(S, {"<input type=\"checkbox\" id=\"", P.Name, "_R", Row, "_C", P.Numbers[C], "\" data-kx-col=\"",
                      P.Numbers[C], "\" aria-label=\"", P.Captions[C], ": ", Label,
                      Field >= 0 && FPage.Checked(ARow, Field) ? "\" checked" : "\"", FEnabled ? ">" : " disabled>"});
        break;
      case gcButton:
      case gcLink: {
        // An empty field shows the column's ButtonCaption.
        const std::string Caption = TextToHTML(Text.empty() ? std::string_view(Column->ButtonCaption()) : Text, false, false);
        const bool Button = Column->Kind() == gcButton;
        // A link column with an address field and no click handler becomes a real link; with a
        // handler it becomes a control that raises the click.
        if (!Button && FURLIndex[C] >= 0 && !Column->OnClick && !Column->OnAsyncClick) {
          // A link to an address: the browser follows it; without a safe one, the caption alone.
          const std::string URL = LinkAddress(static_cast<int>(C), ARow);
          if (URL.empty()) {
            S += Caption;
          } else {
            S += "<a href=\"";
            AppendTextToHTML(S, URL, false, false);
            AppendAll(S, {"\" aria-label=\"", Caption, ": ", Label, "\">", Caption, "</a>"});
          }
          break;
        }
        // A disabled link gets aria-disabled, because an anchor has no disabled attribute.
        AppendAll(S, {Button ? "<button type=\"button\"" : "<a href=\"#\"", " id=\"", P.Name, "_R", Row, "_C", P.Numbers[C],
                      "\" data-kx-col=\"", P.Numbers[C], "\" aria-label=\"", Caption, ": ", Label,
                      FEnabled ? "\">" : Button ? "\" disabled>" : "\" aria-disabled=\"true\">", Caption,
                      Button ? "</button>" : "</a>"});
        break;
      }
    }
    S += "</td>";
  }
  S += "</tr>";
}

// Markup for one row in an asynchronous update; RowParts is built again for each call.
std::string TKXDataGrid::RowMarkup(int ARow) const {
  std::string S;
  AppendRow(S, RowParts(), ARow);
  return S;
}

// Without script, every input posts under "<name>_STATE" with a piece of state as its value:
// "s:<row>" for selection (a radio in gsSingle mode) and "c<column>:<row>" for a box. These arrive
// joined with "," and ApplyState merges them, while buttons and handled links submit
// "cell:<column>:<row>".
std::string TKXDataGrid::PlainRowMarkup(int ARow) const {
  const std::string N = HTMLName();
  const std::string R = std::to_string(ARow);
  std::string S = "<tr>";
  if (FSelection != gsNone) {
    S += "<td><input type=\"" + std::string(FSelection == gsSingle ? "radio" : "checkbox") + "\" name=\"" + N +
         "_STATE\" value=\"s:" + R + "\"";
    if (IsSelected(std::string(FPage.Key(ARow)))) S += " checked=\"checked\"";
    S += " /></td>";
  }
  for (int C = 0; C < ColumnCount(); ++C) {
    const TKXGridColumn* Column = FColumns[static_cast<size_t>(C)];
    const int Field = FieldOf(C);
    const std::string_view Text = Field >= 0 ? FPage.Text(ARow, Field) : std::string_view();
    S += Column->Alignment() == taLeftJustify ? "<td>" : std::string("<td align=\"") + AlignText(Column->Alignment()) + "\">";
    switch (Column->Kind()) {
      case gcText:
        AppendTextToHTML(S, Text, true, false);
        break;
      case gcCheckBox:
        S += "<input type=\"checkbox\" name=\"" + N + "_STATE\" value=\"c" + std::to_string(C) + ":" + R + "\"";
        if (Field >= 0 && FPage.Checked(ARow, Field)) S += " checked=\"checked\"";
        S += " />";
        break;
      case gcButton:
      case gcLink:
        if (Column->Kind() == gcLink && FURLIndex[static_cast<size_t>(C)] >= 0 && !Column->OnClick && !Column->OnAsyncClick) {
          const std::string Caption = TextToHTML(Text.empty() ? std::string_view(Column->ButtonCaption()) : Text, false, false);
          const std::string URL = LinkAddress(C, ARow);
          S += URL.empty() ? Caption : "<a href=\"" + TextToHTML(URL, false, false) + "\">" + Caption + "</a>";
          break;
        }
        S += KXPlainSubmitMarkup(N, "cell:" + std::to_string(C) + ":" + R,
                                 Text.empty() ? Column->ButtonCaption() : std::string(Text));
        break;
    }
    S += "</td>";
  }
  return S + "</tr>";
}

// The buttons are first, previous, next and last, with the page info after previous. On page index
// 0 of 3, first (the current page) and previous (-1) are off, while next and last are on.
std::string TKXDataGrid::PagerMarkup(bool APlain) const {
  const std::string N = HTMLName();
  const int Last = PageCount() - 1;
  std::string S = "<div class=\"kx-grid-pager\" id=\"" + N + "_PAGER\"";
  if (!APlain) S += " role=\"group\" aria-label=\"Pages\"";
  S += '>';
  const struct {
    const char* Id;
    const char* Text;
    const char* Label;
    int Page;
  } Buttons[] = {{"FIRST", "&laquo;", "First page", 0},
                 {"PREV", "&lsaquo;", "Previous page", FPageIndex - 1},
                 {"NEXT", "&rsaquo;", "Next page", FPageIndex + 1},
                 {"LAST", "&raquo;", "Last page", Last}};
  // "Page 1 of 3 (25 rows)"; exactly one row reads "1 row".
  const std::string Info = "Page " + std::to_string(FPageIndex + 1) + " of " + std::to_string(Last + 1) + " (" +
                           std::to_string(FRowCount) + (FRowCount == 1 ? " row)" : " rows)");
  for (int I = 0; I < 4; ++I) {
    const auto& B = Buttons[I];
    // A target outside the pages, the current page itself, or a disabled grid turns a button off.
    // Plain forms leave such buttons out, while scripted ones render them disabled.
    const bool Off = B.Page < 0 || B.Page > Last || B.Page == FPageIndex || !FEnabled;
    if (APlain) {
      if (!Off)
        S += KXPlainSubmitMarkup(N, "page:" + std::to_string(B.Page), B.Label) + " ";
    } else {
      S += "<button type=\"button\" id=\"" + N + "_" + B.Id + "\" data-kx-page=\"" + std::to_string(B.Page) +
           "\" aria-label=\"" + B.Label + "\"" + (Off ? " disabled" : "") + ">" + B.Text + "</button>";
    }
    if (I == 1) S += APlain ? Info + " " : "<span class=\"kx-grid-info\">" + Info + "</span>";
  }
  return S + "</div>";
}

// The scripted state field carries the full state, while the plain one carries only the serial,
// because the row inputs post their own pieces under the same name.
std::string TKXDataGrid::TableMarkup(bool APlain) const {
  const std::string N = HTMLName();
  std::string S;
  // Room for about 400 characters per row, so appending rarely has to grow the string.
  S.reserve(static_cast<size_t>(FPage.RowCount()) * 400 + 1024);
  if (!APlain) {
    S += "<input type=\"hidden\" name=\"" + N + "_STATE\" id=\"" + N + "_STATE\" value=\"" + StateText() + "\">";
  } else {
    S += "<input type=\"hidden\" name=\"" + N + "_STATE\" value=\"v:" + std::to_string(FRendered->Serial) + "\" />";
  }
  S += APlain ? "<table border=\"1\">" : "<table>";
  if (!FCaption.empty()) S += "<caption>" + TextToHTML(FCaption, true, false) + "</caption>";
  S += HeadMarkup(APlain);
  S += "<tbody>";
  const TRowParts Parts = RowParts();
  for (int Row = 0; Row < FPage.RowCount(); ++Row) {
    if (APlain)
      S += PlainRowMarkup(Row);
    else
      AppendRow(S, Parts, Row);
  }
  // An empty page shows EmptyText in one cell spanning the columns (at least one).
  if (FPage.RowCount() == 0) {
    S += "<tr><td colspan=\"" + std::to_string(std::max(ColumnCount(), 1)) + "\">" + TextToHTML(FEmptyText, true, false) +
         "</td></tr>";
  }
  S += "</tbody></table>";
  // The scripted table always has a pager, so an asynchronous update can replace "<name>_PAGER" by
  // its id; a plain one has a pager only when there are several pages.
  if (PageCount() > 1 || !APlain) S += PagerMarkup(APlain);
  return S;
}


// Fields counts both the shown fields and the link addresses, which is the number of fields
// requested and the number RowHash covers.
void TKXDataGrid::TakeSnapshot() {
  FetchPage();
  TRendered& R = *FRendered;
  R.PageIndex = FPageIndex;
  R.RowCount = FRowCount;
  R.SortField = FSortField;
  R.Direction = FSortDirection;
  R.Enabled = FEnabled;
  R.Keys.clear();
  R.Rows.clear();
  const auto Used = [](const std::vector<int>& A) { return std::count_if(A.begin(), A.end(), [](int F) { return F >= 0; }); };
  R.Fields = static_cast<int>(Used(FFieldIndex) + Used(FURLIndex));
  for (int Row = 0; Row < FPage.RowCount(); ++Row) {
    R.Keys.emplace_back(FPage.Key(Row));
    R.Rows.push_back(RowHash(FPage, Row, R.Fields, IsSelected(R.Keys.back())));
  }
}

// The serial advances after the snapshot but before the markup, so the state field carries the new
// serial and state posted from earlier renders is refused.
TKXHTMLTag* TKXDataGrid::RenderHTML(TKXComponent40Context& AContext) {
  TakeSnapshot();
  ++FRendered->Serial;
  FFullRefresh = false;
  const bool Plain = AContext.Request().Plain();
  auto* Tag = new TKXHTMLTag("DIV");
  // The class that ties the grid to its style sheet is added only for scripted pages, the only
  // pages RenderScripts gives the style sheet.
  if (!Plain) Tag->AddStringParam("class", "kx-grid");
  Tag->Contents().AddText(TableMarkup(Plain));
  return Tag;
}

// For grid "G1" with one column that has only OnClick and no question, this gives
// KXDynGrid.Init('G1','<callback>',<selection>,0,[[<kind>,1,'']],true);. When both events are set,
// the asynchronous one wins.
std::string TKXDataGrid::InitScript() const {
  // Per column: its kind, how its event travels (0 none, 1 submit, 2 callback), its question.
  std::string Columns;
  for (const TKXGridColumn* C : FColumns) {
    Columns += Columns.empty() ? "[" : ",[";
    Columns += std::to_string(static_cast<int>(C->Kind())) + "," + (C->OnAsyncClick ? "2" : C->OnClick ? "1" : "0") + ",'" +
               TextToJSStringLiteral(C->Confirmation()) + "']";
  }
  const std::string N = HTMLName();
  return "KXDynGrid.Init('" + N + "','" + FCallBackName + "'," + std::to_string(static_cast<int>(FSelection)) + "," +
         (OnAsyncRowClick ? "2" : OnRowClick ? "1" : "0") + ",[" + Columns + "]," + (FDoSubmitValidation ? "true" : "false") +
         ");";
}

void TKXDataGrid::RenderScripts(TKXComponent40Context& AContext) {
  TKXCustomControl::RenderScripts(AContext);
  if (AContext.Request().Plain()) return;
  // InitScript reads this name, so it must be set before the init call below.
  FCallBackName = AContext.HTMLName() + ".DoOnGridCommand";
  if (TKXApplication* S = AContext.WebApplication()) {
    // Callback commands run as asynchronous, so the OnAsync handlers are the ones that fire.
    S->RegisterCallBack(FCallBackName, [this](TSkStringList& AParams) { RunCommand(AParams.Values(kCommandParam), true); },
                        this);
  }
  AddInternalFile("KX_JS_KXDYNGRIDSCRIPT", kScript);
  AContext.AddScriptFile(kScript);
  // The style sheet is added once per page, however many grids the page has.
  if (TKXPageContext40* Page = AContext.PageContext()) Page->AddStyleOnce("kx-grid", kGridStyle);
  AContext.AddToKXCLInitProc(InitScript());
}

// Returns null for plain requests and when nothing differs, and then the grid is not sent.
TKXXMLTag* TKXDataGrid::RenderAsyncContent(TKXComponent40Context& AContext) {
  if (AContext.Request().Plain()) return nullptr;
  TRendered& R = *FRendered;
  // The copy holds the last snapshot, so the new snapshot can be compared with what the browser
  // shows.
  const TRendered Before = R;
  TakeSnapshot();
  const bool Whole = FFullRefresh || Before.PageIndex != FPageIndex || Before.SortField != FSortField ||
                     Before.Direction != FSortDirection || Before.Enabled != FEnabled || Before.Keys != R.Keys;
  const std::string N = HTMLName();
  // A fragment: its controls go into the answer one after the other.
  auto* Answer = new TKXXMLTag("");
  Answer->SetClosingTag(cbFalse);
  // Each update is one "control" element with the target id and the kind of update, holding the
  // markup in a CDATA child named after the property it replaces.
  const auto Control = [&](const std::string& AId, const char* AKind, const char* AProperty, const std::string& AValue) {
    TKXMarkupLanguageTag* C = Answer->Contents().AddTag("control");
    C->AddStringParam("id", AId);
    C->AddStringParam("type", AKind);
    auto* Value = static_cast<TKXXMLTag*>(C->Contents().AddTag(AProperty));
    Value->SetCDATA(true);
    Value->Contents().AddText(AValue);
  };
  if (Whole) {
    // The serial advances before the table is written, so the new state field carries it.
    ++R.Serial;
    FFullRefresh = false;
    Control(N, "KXDATAGRID", "innerhtml", TableMarkup(false));
    return Answer;
  }
  // The same rows in the same places: only what differs goes, and the state the next post starts from.
  for (int Row = 0; Row < FPage.RowCount(); ++Row)
    if (R.Rows[static_cast<size_t>(Row)] != Before.Rows[static_cast<size_t>(Row)])
      Control(N + "_R" + std::to_string(Row), "KXDATAGRIDROW", "outerhtml", RowMarkup(Row));
  // The pager changes only when the total row count changes, because the page and sort are already
  // equal here.
  if (Before.RowCount != FRowCount) Control(N + "_PAGER", "KXDATAGRIDPAGER", "outerhtml", PagerMarkup(false));
  if (Answer->Contents().Empty()) {
    delete Answer;
    return nullptr;
  }
  // Partial updates keep the serial, so this state holds the current selection and checks with
  // that same serial, and the next post is accepted.
  TKXMarkupLanguageTag* State = Answer->Contents().AddTag("control");
  State->AddStringParam("id", N + "_STATE");
  State->AddStringParam("type", "KXDATAGRIDSTATE");
  State->Contents().AddTag("text")->Contents().AddText(StateText());
  return Answer;
}
