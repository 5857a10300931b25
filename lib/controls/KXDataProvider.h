#pragma once
// Rows for data-bound controls (the data grid). The application implements IKXDataProvider over
// its storage; the control asks for one page at a time, already sorted and cut by the provider,
// so a provider over a database lets the database sort and page (ORDER BY ... LIMIT ... OFFSET).
// TKXVectorDataProvider serves records held in a std::vector.
//
// A provider belongs to one session's form (as the form's controls do) and is called only on
// the request thread that holds the session: it needs no lock unless it shares its data with
// other sessions.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TKXSortDirection { sdAscending, sdDescending };

// One page asked for: rows [Offset, Offset + Count) of all rows in sort order.
struct TKXPageRequest {
  int Offset = 0;
  int Count = 0;
  // The fields the control shows, in the order it wants their cells. Field names come from the
  // control's columns (the application's own names), never from the browser.
  std::vector<std::string> Fields;
  // One of Fields (a column the user sorted by), or empty for the provider's own order.
  std::string SortField;
  TKXSortDirection Direction = sdAscending;
};

// The rows of one page as the provider fills them: for each row, AddRow with its key, then one
// cell per requested field, in the order of TKXPageRequest::Fields. Missing cells are empty.
class TKXDataPage {
public:
  void AddRow(std::string_view AKey);
  void AddCell(std::string_view AText);
  // A cell of a check box column. A check box column's cell given as text is checked when the
  // text is 1, true, t, yes, y or on (any case), as a database would give a Boolean.
  void AddCheckCell(bool AChecked);

  int RowCount() const { return static_cast<int>(FRows.size()); }
  std::string_view Key(int ARow) const;
  std::string_view Text(int ARow, int AField) const;
  bool Checked(int ARow, int AField) const;
  // Empties the page and keeps its room (a control fetches a page per render).
  void Clear();

private:
  struct TCell {
    uint32_t Offset, Size;
    int8_t Check;   // -1: none given (the text decides), else 0 or 1
  };
  const TCell* Cell(int ARow, int AField) const;   // null for a missing cell
  void Append(std::string_view AText, int8_t ACheck);

  std::string FText;             // every key and cell text, one after the other
  std::vector<TCell> FCells;     // per row: its key, then its cells
  std::vector<uint32_t> FRows;   // index in FCells of each row's key
};

class IKXDataProvider {
public:
  virtual ~IKXDataProvider() = default;
  // How many rows there are in all (the pager's page count).
  virtual int RowCount() = 0;
  // Fills APage (empty on entry) with the rows ARequest asks for; fewer, or none, past the end.
  virtual void FetchPage(const TKXPageRequest& ARequest, TKXDataPage& APage) = 0;
  // Whether the rows can be sorted by AField: a column's header offers sorting only then.
  virtual bool CanSort(const std::string& AField) { return !AField.empty(); }
  // A check box cell was changed in the browser. False when the data does not take the change:
  // the control then shows the stored value again.
  virtual bool SetChecked(const std::string& ARowKey, const std::string& AField, bool AChecked) {
    (void)ARowKey, (void)AField, (void)AChecked;
    return false;
  }
};

// Rows reached by their position in a sequence held in memory: what TKXVectorDataProvider needs
// without its record type, so the sorting and paging are compiled once.
class TKXMemoryDataProvider : public IKXDataProvider {
public:
  using TText = std::function<std::string(size_t ARow)>;
  using TCheck = std::function<bool(size_t ARow)>;
  using TSetCheck = std::function<void(size_t ARow, bool AChecked)>;
  using TLess = std::function<bool(size_t A, size_t B)>;

  TKXMemoryDataProvider(std::function<size_t()> ACount, TText AKey);
  // The fields' functions refer to this object.
  TKXMemoryDataProvider(const TKXMemoryDataProvider&) = delete;
  TKXMemoryDataProvider& operator=(const TKXMemoryDataProvider&) = delete;

  int RowCount() override { return static_cast<int>(FCount()); }
  void FetchPage(const TKXPageRequest& ARequest, TKXDataPage& APage) override;
  bool CanSort(const std::string& AField) override { return Find(AField) != nullptr; }
  bool SetChecked(const std::string& ARowKey, const std::string& AField, bool AChecked) override;

protected:
  void AddText(std::string AName, TText AText);
  void AddCheck(std::string AName, TCheck AGet, TSetCheck ASet);
  void SetLess(const std::string& AName, TLess ALess);

private:
  struct TField {
    std::string Name;
    TText Text;
    TCheck Get;
    TSetCheck Set;
    TLess Less;
  };
  TField* Find(const std::string& AName);
  // The positions of the rows of one page, in sort order.
  void PageRows(const TKXPageRequest& ARequest, std::vector<size_t>& ARows);

  std::function<size_t()> FCount;
  TText FKey;
  std::vector<TField> FFields;
  // The rows of the last page fetched: a change comes from the page the browser shows, and
  // looking there first spares computing every record's key.
  std::vector<size_t> FLastRows;
};

// A provider over a std::vector the application keeps (it must outlive the provider). Fields
// are declared by name with how to show them:
//
//   auto Provider = std::make_unique<TKXVectorDataProvider<TTask>>(Tasks, [](const TTask& T) { return std::to_string(T.Id); });
//   Provider->Field("Title", [](const TTask& T) { return T.Title; })
//            .CheckField("Done", [](const TTask& T) { return T.Done; }, [](TTask& T, bool V) { T.Done = V; })
//            .SortBy("Due", [](const TTask& A, const TTask& B) { return A.Due < B.Due; });
//
// A field sorts by its text unless SortBy gives an order (faster, and numbers sort as numbers);
// rows that compare equal keep their order in the vector.
template <class TRecord>
class TKXVectorDataProvider : public TKXMemoryDataProvider {
public:
  TKXVectorDataProvider(std::vector<TRecord>& ARecords, std::function<std::string(const TRecord&)> AKey)
      : TKXMemoryDataProvider([&ARecords] { return ARecords.size(); },
                              [&ARecords, AKey = std::move(AKey)](size_t I) { return AKey(ARecords[I]); }),
        FRecords(ARecords) {}

  TKXVectorDataProvider& Field(std::string AName, std::function<std::string(const TRecord&)> AText) {
    AddText(std::move(AName), [this, AText = std::move(AText)](size_t I) { return AText(FRecords[I]); });
    return *this;
  }
  // A field shown as a check box; ASet, when given, takes a change made in the browser.
  TKXVectorDataProvider& CheckField(std::string AName, std::function<bool(const TRecord&)> AGet,
                                    std::function<void(TRecord&, bool)> ASet = {}) {
    TSetCheck Set;
    if (ASet) Set = [this, ASet = std::move(ASet)](size_t I, bool V) { ASet(FRecords[I], V); };
    AddCheck(std::move(AName), [this, AGet = std::move(AGet)](size_t I) { return AGet(FRecords[I]); }, std::move(Set));
    return *this;
  }
  TKXVectorDataProvider& SortBy(const std::string& AName, std::function<bool(const TRecord&, const TRecord&)> ALess) {
    SetLess(AName, [this, ALess = std::move(ALess)](size_t A, size_t B) { return ALess(FRecords[A], FRecords[B]); });
    return *this;
  }

private:
  std::vector<TRecord>& FRecords;
};
