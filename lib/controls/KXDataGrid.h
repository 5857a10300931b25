#pragma once
// The data grid: rows from a data provider shown one page at a time in a real table, with column
// captions, widths and alignment, a pager, sorting by a header click, single or multiple row
// selection, a row click event and cell controls (check box, button, link) whose events carry the
// row's key. Only the visible page is rendered; a callback that changes rows of it sends those
// rows alone. HTML 3.2 and WAP clients get a plain table whose actions are submits.
//
// Columns are components nested in the grid's description, or made with AddColumn:
//
//   object KXTasks: TKXDataGrid
//     PageSize = 20
//     Caption = 'Tasks'
//     object KXDone: TKXGridColumn
//       Caption = 'Done'
//       FieldName = 'Done'
//       Kind = gcCheckBox
//       OnAsyncClick = DoneAsyncClick        // void (TKXGridColumn*, const TKXGridCell&)
//     end
//   end
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/KXCustomControl.h"
#include "controls/KXDataProvider.h"
#include "controls/KXLabel.h"

class TKXDataGrid;
class TKXGridColumn;

enum TKXGridColumnKind { gcText, gcCheckBox, gcButton, gcLink };
enum TKXGridSelection { gsNone, gsSingle, gsMultiple };
const TKXEnumInfo& KXGridColumnKindInfo();
const TKXEnumInfo& KXGridSelectionInfo();
const TKXEnumInfo& KXSortDirectionInfo();

// What a cell's control reports: its row's key and, for a check box, its state after the click.
struct TKXGridCell {
  std::string RowKey;
  bool Checked = false;
};
using TKXGridCellEvent = std::function<void(TKXGridColumn* Sender, const TKXGridCell& ACell)>;
using TKXGridRowEvent = std::function<void(TKXDataGrid* Sender, const std::string& ARowKey)>;

class TKXGridColumn : public TKXComponent {
public:
  explicit TKXGridColumn(TKXComponent* AOwner);
  ~TKXGridColumn() override;
  KX_DECLARE_CLASS_INFO

  // A description nests the column in its grid.
  void SetParentComponent(TKXComponent* AParent) override;
  TKXComponent* GetParentComponent() const override;
  TKXDataGrid* Grid() const { return FGrid; }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  // The provider's field the cells show; a button or link without one shows ButtonCaption.
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& AValue);
  int Width() const { return FWidth; }   // pixels; 0 sizes the column to its contents
  void SetWidth(int AValue);
  TKXAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TKXAlignment AValue);
  TKXGridColumnKind Kind() const { return FKind; }
  void SetKind(TKXGridColumnKind AValue);
  // A link column without click events whose URLField names a provider field links to that
  // field's address (http, https, mailto or relative; any other scheme shows the caption alone).
  const std::string& URLField() const { return FURLField; }
  void SetURLField(const std::string& AValue);
  const std::string& ButtonCaption() const { return FButtonCaption; }
  void SetButtonCaption(const std::string& AValue);
  // A header click sorts by the column (when the provider can sort by its field).
  bool Sortable() const { return FSortable; }
  void SetSortable(bool AValue);
  // Asked in the browser before a button's or link's event is raised.
  const std::string& Confirmation() const { return FConfirmation; }
  void SetConfirmation(const std::string& AValue) { FConfirmation = AValue; }

  // A click on the cell's control: OnClick submits the page, OnAsyncClick is a callback.
  TKXGridCellEvent OnClick, OnAsyncClick;

private:
  friend class TKXDataGrid;
  void Changed();

  TKXDataGrid* FGrid = nullptr;
  std::string FCaption, FFieldName, FURLField, FButtonCaption, FConfirmation;
  int FWidth = 0;
  TKXAlignment FAlignment = taLeftJustify;
  TKXGridColumnKind FKind = gcText;
  bool FSortable = true;
};

class TKXDataGrid : public TKXCustomInputControl, public IKXSubmitControl {
public:
  explicit TKXDataGrid(TKXComponent* AOwner);
  ~TKXDataGrid() override;
  KX_DECLARE_CLASS_INFO

  // The rows. The first form observes a provider the application keeps; the second owns it.
  IKXDataProvider* Provider() const { return FProvider; }
  void SetProvider(IKXDataProvider* AProvider);
  void SetProvider(std::unique_ptr<IKXDataProvider> AProvider);

  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  TKXGridColumn* Columns(int AIndex) const { return FColumns.at(static_cast<size_t>(AIndex)); }
  // A new column owned by the grid, after the others.
  TKXGridColumn* AddColumn(const std::string& ACaption, const std::string& AFieldName, TKXGridColumnKind AKind = gcText);

  // The table's caption: its accessible name.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  // Shown in the table when there are no rows.
  const std::string& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const std::string& AValue);
  int PageSize() const { return FPageSize; }
  void SetPageSize(int AValue);   // at least 1
  // From 0; kept within the pages there are when the grid renders.
  int PageIndex() const { return FPageIndex; }
  void SetPageIndex(int AValue);
  // The pages there were at the last render (at least 1).
  int PageCount() const;
  const std::string& SortField() const { return FSortField; }
  void SetSortField(const std::string& AValue);
  TKXSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TKXSortDirection AValue);
  TKXGridSelection Selection() const { return FSelection; }
  void SetSelection(TKXGridSelection AValue);

  // Selected rows by key, over all pages.
  const std::set<std::string>& SelectedKeys() const { return FSelected; }
  bool IsSelected(const std::string& ARowKey) const { return FSelected.count(ARowKey) > 0; }
  void SetSelected(const std::string& ARowKey, bool ASelected);
  void ClearSelection();

  // The data changed: the next render fetches the page again, and a callback's answer carries
  // the rows (and pager) that differ from what the browser shows.
  void Refresh() { Invalidate(); }

  // A click on a row (outside its cell controls): OnRowClick submits, OnAsyncRowClick calls back.
  TKXGridRowEvent OnRowClick, OnAsyncRowClick;

  // IKXInputControl: the browser posts the selection and the check boxes of the page it shows.
  void RestoreValue(const std::string& AValue) override;
  void ListInputNames(TSkStringList& AList) override;
  bool OwnsInputName(const std::string& AName) override;
  // The keyboard reaches the grid's rows and cell controls, not its frame.
  bool TabIndexAllowed() const override { return false; }
  // IKXSubmitControl: the page's action names a command of the grid (a page, a sort, a cell).
  bool SupportsSubmit() override { return true; }
  void DoSubmit(const std::string& AParam) override;
  std::string GetSubmitParam() const override { return FSubmitParam; }

  // Called by a column whose values changed the table's look.
  void ColumnChanged() { FFullRefresh = true; Invalidate(); }

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  void RenderScripts(TKXComponent40Context& AContext) override;

private:
  friend class TKXGridColumn;
  struct TRendered;   // what the browser shows: page, sort, row keys and their contents

  void AttachColumn(TKXGridColumn* AColumn);
  void DetachColumn(TKXGridColumn* AColumn);
  // Fetches the page to show (count first, so the page index stays within the pages).
  void FetchPage();
  // Fetches the page and records what the browser is sent: its page, sort, keys and row hashes.
  void TakeSnapshot();
  // One command of the browser: "page:<n>", "sort:<column>", "row:<row>", "cell:<column>:<row>[:<0|1>]".
  void RunCommand(const std::string& ACommand, bool AAsync);
  void ApplyState(const std::string& AState);
  std::string StateText() const;
  // Markup of the grid's parts as the page and the callbacks send them.
  std::string TableMarkup(bool APlain) const;
  std::string HeadMarkup(bool APlain) const;
  struct TRowParts;
  TRowParts RowParts() const;
  void AppendRow(std::string& S, const TRowParts& AParts, int ARow) const;
  std::string RowMarkup(int ARow) const;
  std::string PlainRowMarkup(int ARow) const;
  std::string PagerMarkup(bool APlain) const;
  std::string RowLabel(int ARow) const;
  int FieldOf(int AColumn) const { return FFieldIndex.at(static_cast<size_t>(AColumn)); }
  std::string InitScript() const;

  IKXDataProvider* FProvider = nullptr;
  std::unique_ptr<IKXDataProvider> FOwnProvider;
  std::vector<TKXGridColumn*> FColumns;
  std::string FCaption, FEmptyText = "No rows.", FSortField;
  int FPageSize = 10, FPageIndex = 0, FRowCount = 0;
  TKXSortDirection FSortDirection = sdAscending;
  TKXGridSelection FSelection = gsSingle;
  std::set<std::string> FSelected;
  TKXDataPage FPage;                 // the page fetched for the last render
  std::vector<int> FFieldIndex;      // per column, its cell in FPage's rows (-1: none)
  std::vector<int> FURLIndex;        // per column, the cell of its link's address (-1: none)
  // The address a link cell goes to; empty for none (no URL field, an unsafe scheme).
  std::string LinkAddress(int AColumn, int ARow) const;
  std::unique_ptr<TRendered> FRendered;
  bool FFullRefresh = true;          // the whole table must be sent again
  std::string FCallBackName;         // "<HTMLName>.DoOnGridCommand" as last registered
};
