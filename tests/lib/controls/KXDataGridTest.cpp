// The data grid on a described form served through the dispatcher: the page holds the visible
// page only, as an accessible table; posted selection and check boxes come back; a callback
// that changes one row answers with that row, a page or sort command with the table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/KXDataGrid.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"
#include "SkCodec.h"
#include "SkStrUtils.h"

namespace {

// Sent as User-Agent on every exchange, so each request looks like it comes from this browser.
const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

struct TItem {
  int Id;
  std::string Title;
  bool Done;
};

// The form kDescription streams; Items is the grid's data and Events records what each handler was
// given, in order.
class TKXGridForm : public TKXAppForm {
public:
  explicit TKXGridForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void FormCreate(TKXComponent*) {
    // There are seven items, whose titles carry angle brackets to show encoding, and only item 2
    // starts done; with PageSize 3 this gives "Page 1 of 3 (7 rows)".
    for (int I = 1; I <= 7; ++I) Items.push_back({I, "Item <" + std::to_string(I) + ">", I == 2});
    // The row key is the Id as text, while rows on a page count from 0, so on the first page row
    // R0 is key "1".
    auto P = std::make_unique<TKXVectorDataProvider<TItem>>(Items, [](const TItem& T) { return std::to_string(T.Id); });
    P->Field("Title", [](const TItem& T) { return T.Title; })
        .Field("Site", [](const TItem& T) {
          // Item 1 gets an absolute address with a query, and item 2 gets a script address with
          // mixed case and leading whitespace. Every other item gets a local path; only the link
          // column test reads this field.
          return T.Id == 1 ? std::string("https://e.test/?a=1&b=2") : T.Id == 2 ? std::string(" JaVa\tscript:alert(1)")
                                                                                   : "/local/" + std::to_string(T.Id);
        })
        .CheckField("Done", [](const TItem& T) { return T.Done; }, [](TItem& T, bool V) { T.Done = V; });
    KXGrid1->SetProvider(std::move(P));
  }
  void DoneAsyncClick(TKXGridColumn*, const TKXGridCell& ACell) {
    // The cell carries the row's key and the box's new state, for example "done 1 on".
    Events.push_back("done " + ACell.RowKey + (ACell.Checked ? " on" : " off"));
  }
  void DeleteClick(TKXGridColumn*, const TKXGridCell& ACell) {
    Events.push_back("delete " + ACell.RowKey);
    // The row is removed by key and the grid refreshed, so the answer to the submit already shows
    // one row fewer.
    std::erase_if(Items, [&](const TItem& T) { return std::to_string(T.Id) == ACell.RowKey; });
    KXGrid1->Refresh();
  }
  void RowAsyncClick(TKXDataGrid*, const std::string& AKey) {
    Events.push_back("row " + AKey);
    // Lets the last callback test disable the grid from inside a handler.
    if (DisableOnRow) KXGrid1->SetEnabled(false);
    // Another row's data changes meanwhile: only that row goes back.
    Items[2].Title = "Renamed";
    // Items[2] is key "3", row R2 of the first page, so a refresh after the rename changes exactly
    // that row.
    KXGrid1->Refresh();
  }
  TKXDataGrid* KXGrid1 = nullptr;
  std::vector<TItem> Items;
  std::vector<std::string> Events;
  bool DisableOnRow = false;
};

// The class info publishes the handlers under the names kDescription assigns to OnCreate,
// OnAsyncRowClick, OnAsyncClick and OnClick. It also publishes KXGrid1, so the streamed grid is
// stored in the member.
const TKXClassInfo& TKXGridForm::StaticClassInfo() {
  using T = TKXGridForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXGridForm")
          .Methods({KXMethod("FormCreate", &T::FormCreate), KXMethod("DoneAsyncClick", &T::DoneAsyncClick),
                    KXMethod("DeleteClick", &T::DeleteClick), KXMethod("RowAsyncClick", &T::RowAsyncClick)})
          .Fields({KXField("KXGrid1", &T::KXGrid1)});
  return Info;
}

// Page size 3, multiple selection and three columns whose indexes the posts use: 0 is the Done
// check box, 1 is Title with width 200, and 2 is the unsortable Delete button with its
// confirmation.
const char* const kDescription =
    "object GridForm: TKXGridForm\n  Width = 600\n  Height = 400\n  OnCreate = FormCreate\n"
    "  object KXGrid1: TKXDataGrid\n    Left = 10\n    Top = 10\n    PageSize = 3\n    Caption = 'Things'\n"
    "    Selection = gsMultiple\n    OnAsyncRowClick = RowAsyncClick\n"
    "    object KXDone: TKXGridColumn\n      Caption = 'Done'\n      FieldName = 'Done'\n      Kind = gcCheckBox\n"
    "      OnAsyncClick = DoneAsyncClick\n    end\n"
    "    object KXTitle: TKXGridColumn\n      Caption = 'Title'\n      FieldName = 'Title'\n      Width = 200\n    end\n"
    "    object KXDelete: TKXGridColumn\n      Caption = 'Delete'\n      Kind = gcButton\n      ButtonCaption = 'Delete'\n"
    "      Confirmation = 'Delete it?'\n      Sortable = False\n      OnClick = DeleteClick\n    end\n"
    "  end\nend\n";

// Registers the form class and its description during static initialization; SetUp names
// GRegistered so that the initializer is referenced.
const bool GRegistered = [] {
  KXRegisterClass<TKXGridForm>();
  KXRegisterResource("TKXGridForm", kDescription);
  return true;
}();

class DataGridTest : public ::testing::Test {
protected:
  // The scope supplies the session registry and the controller through which Exchange dispatches.
  TKXTestControllerScope Scope;
  TKXSessions& Registry = Scope.Sessions();
  // Restored in TearDown, so that the main form class set in SetUp does not outlast the test.
  const TKXClassInfo* SavedMain = TKXAppForm::MainFormClass();
  TKXApplication* S = nullptr;
  std::string ID, Page;
  // This is the track id of the next post. It starts at 1 because SetUp's first POST used 0, and
  // Command and Submit add one after each exchange.
  unsigned Track = 1;

  void SetUp() override {
    (void)GRegistered;
    TKXAppForm::SetAsMainForm<TKXGridForm>();
    // The GET creates the session, and Snapshot()[0] takes it as the only one.
    Exchange("GET", "/", "", "");
    S = Registry.Snapshot()[0].get();
    ID = S->AppID();
    // The first POST with the window size answers with the rendered form; Page keeps it for the
    // first test.
    Page = Exchange("POST", "/EXEC/0/" + ID, "", "KX_width=800&KX_height=600&KX_SessionID_=" + ID + "&KX_TrackID_=0");
  }
  void TearDown() override { TKXAppForm::SetMainFormClass(SavedMain); }

  std::string Exchange(const std::string& AMethod, const std::string& APath, const std::string& AQuery,
                       const std::string& ABody) {
    TKXTestWebRequest Request(AMethod, APath, AQuery);
    Request.SetHeader("User-Agent", kChrome);
    if (!ABody.empty()) Request.SetFormBody(ABody);
    TKXTestWebResponse Response(Request);
    TKXTestControllerScope::Current().Dispatch(Request, Response);
    return Response.SentBody();
  }
  std::string Fields(const std::string& AAction, const std::string& AParam, const std::string& AState) {
    // The body names the grid as the action, encodes the parameter, and adds the state field only
    // when one is given.
    return "KX_Action=" + AAction + "&KX_ActionParam=" + HTTPEncode(AParam) + "&KX_FormName=GridForm&KX_FormClass=TKXGridForm" +
           "&KX_SessionID_=" + ID + "&KX_TrackID_=" + std::to_string(Track) +
           (AState.empty() ? "" : "&KXGRID1_STATE=" + HTTPEncode(AState));
  }
  // A grid command as its script sends it: the state field, the command in the address.
  std::string Command(const std::string& ACommand, const std::string& AState) {
    const std::string Query = "callback=KXGRID1.DoOnGridCommand&kx_param=" + HTTPEncode(ACommand);
    const std::string Answer =
        Exchange("POST", "/callback/" + std::to_string(Track) + "/" + ID, Query, Fields("KXGRID1", "", AState) + "&" + Query);
    ++Track;
    return Answer;
  }
  std::string Submit(const std::string& AParam, const std::string& AState) {
    const std::string Answer = Exchange("POST", "/EXEC/" + std::to_string(Track) + "/" + ID, "", Fields("KXGRID1", AParam, AState));
    ++Track;
    return Answer;
  }
  // ActiveForm is taken as a TKXComponent before the cross cast to the test form.
  TKXGridForm& Form() { return *dynamic_cast<TKXGridForm*>(static_cast<TKXComponent*>(S->ActiveForm())); }
  static size_t Count(const std::string& AText, const std::string& APart) {
    size_t N = 0;
    // The search resumes one past each match, so overlapping occurrences are counted too.
    for (size_t At = AText.find(APart); At != std::string::npos; At = AText.find(APart, At + 1)) ++N;
    return N;
  }
};

}  // namespace

TEST_F(DataGridTest, ThePageHoldsTheVisiblePageAsAnAccessibleTable) {
  ASSERT_EQ(Form().KXGrid1->ColumnCount(), 3);
  EXPECT_EQ(Form().KXGrid1->Columns(2)->Name(), "KXDelete");
  // Only PageSize rows are rendered: three of the seven.
  EXPECT_EQ(Count(Page, "<tr id=\"KXGRID1_R"), 3u) << Page;
  EXPECT_NE(Page.find("<caption>Things</caption>"), std::string::npos);
  // A sortable header holds a button whose data-kx-sort is the column index; the width comes from
  // the description.
  EXPECT_NE(Page.find("<th scope=\"col\" style=\"width:200px;text-align:left;\"><button type=\"button\" id=\"KXGRID1_S1\" "
                      "data-kx-sort=\"1\">Title</button></th>"),
            std::string::npos)
      << Page;
  EXPECT_NE(Page.find("<th scope=\"col\">Delete</th>"), std::string::npos) << "not sortable";
  EXPECT_NE(Page.find("<td>Item &lt;1&gt;</td>"), std::string::npos);
  // Row R1 is item 2, the only done item; its aria-label joins the column caption and the row's
  // title.
  EXPECT_NE(Page.find("<input type=\"checkbox\" id=\"KXGRID1_R1_C0\" data-kx-col=\"0\" aria-label=\"Done: Item &lt;2&gt;\" checked>"),
            std::string::npos);
  EXPECT_NE(Page.find("aria-selected=\"false\""), std::string::npos);
  EXPECT_NE(Page.find("Page 1 of 3 (7 rows)"), std::string::npos);
  // In "v:1;s:;c0:1", v is the render's version and s lists the selected rows of the page. c0
  // lists the rows ticked in column 0: here none are selected and row 1 is ticked.
  EXPECT_NE(Page.find("value=\"v:1;s:;c0:1\""), std::string::npos) << "the state the next post starts from";
  // The whole Init call is pinned, including the callback name and the delete column's
  // confirmation text.
  EXPECT_NE(Page.find("KXDynGrid.Init('KXGRID1','KXGRID1.DoOnGridCommand',2,2,[[1,2,''],[0,0,''],[2,1,'Delete it?']],true);"),
            std::string::npos);
  // The grid's style rule appears once on the page.
  EXPECT_EQ(Count(Page, ".kx-grid{"), 1u);
  EXPECT_EQ(Page.find("Item &lt;4&gt;"), std::string::npos) << "page 2 is not rendered";
}

TEST_F(DataGridTest, PostedSelectionAndChecksComeBack) {
  TKXDataGrid& G = *Form().KXGrid1;
  // Rows 0 and 2 selected, row 0 ticked and row 1 cleared; a stale render's state is ignored.
  Submit("", "v:9;s:1;c0:0.1.2");
  // Version 9 names no render, so the whole state is dropped and nothing gets selected.
  EXPECT_TRUE(G.SelectedKeys().empty());
  // Each submit answers with a new render, so the posted version goes up by one each time. s:0.2
  // selects keys "1" and "3", and c0:0 ticks row 0 and clears row 1.
  Submit("", "v:2;s:0.2;c0:0");
  EXPECT_EQ(G.SelectedKeys(), (std::set<std::string>{"1", "3"}));
  EXPECT_TRUE(Form().Items[0].Done);
  EXPECT_FALSE(Form().Items[1].Done);
  // A plain form's pieces arrive joined with ",": the same state.
  Submit("", "v:3,s:1,c0:0,c0:1");
  EXPECT_EQ(G.SelectedKeys(), (std::set<std::string>{"2"})) << "the page's rows that were not posted are not selected";
  EXPECT_TRUE(Form().Items[1].Done);

  // A submitted button's event carries its row's key; the data changed, so the page shows it.
  const std::string After = Submit("cell:2:0", "v:4;s:;c0:0.1");
  EXPECT_EQ(Form().Events, (std::vector<std::string>{"delete 1"}));
  // Six rows are left at three a page, so two pages.
  EXPECT_NE(After.find("Page 1 of 2 (6 rows)"), std::string::npos);
  EXPECT_EQ(After.find("Item &lt;1&gt;"), std::string::npos);

  // Pieces of kinds the grid has not, by the ten thousand, are passed over (and quickly).
  std::string Junk = "v:5;s:0;c0:0";
  // Column 3 and up do not exist and x is no kind, so twenty thousand pieces are skipped while s:0
  // and c0:0 still apply.
  for (int I = 0; I < 10000; ++I) Junk += ";c" + std::to_string(I + 3) + ":0;x" + std::to_string(I) + ":1";
  Submit("", Junk);
  // With item 1 deleted, row 0 of the page is now key "2", and Items[0] is item 2.
  EXPECT_EQ(G.SelectedKeys(), (std::set<std::string>{"2"}));
  EXPECT_TRUE(Form().Items[0].Done);
}

TEST_F(DataGridTest, ACallbackSendsTheRowsThatChangedAndACommandTheTable) {
  // Ticking a box: the handler gets the key and the new state; only that row and the state go back.
  std::string Answer = Command("cell:0:0:1", "v:1;s:;c0:0.1");
  EXPECT_EQ(Form().Events, (std::vector<std::string>{"done 1 on"}));
  EXPECT_TRUE(Form().Items[0].Done);
  EXPECT_EQ(Count(Answer, "<control id=\"KXGRID1_R"), 1u) << Answer;
  EXPECT_NE(Answer.find("<control id=\"KXGRID1_R0\" type=\"KXDATAGRIDROW\">"), std::string::npos);
  EXPECT_NE(Answer.find("<outerhtml><![CDATA[<tr id=\"KXGRID1_R0\""), std::string::npos);
  // The posted state comes back unchanged as the grid's text.
  EXPECT_NE(Answer.find("<text>v:1;s:;c0:0.1</text>"), std::string::npos);
  EXPECT_EQ(Answer.find("<thead>"), std::string::npos);
  // The size bound shows the answer holds one row, not the table.
  EXPECT_LT(Answer.size(), 2048u);
  EXPECT_NE(Answer.find("</text></control></update>"), std::string::npos) << Answer;

  // A row click whose handler changes another row: that row goes, the clicked one stays.
  Answer = Command("row:1", "v:1;s:1;c0:0.1");
  EXPECT_EQ(Form().Events.back(), "row 2");
  EXPECT_EQ(Form().KXGrid1->SelectedKeys(), (std::set<std::string>{"2"}));
  EXPECT_EQ(Count(Answer, "<control id=\"KXGRID1_R"), 1u) << Answer;
  EXPECT_NE(Answer.find("<td>Renamed</td>"), std::string::npos);

  // Paging and sorting answer with the table of the new page, whose state names a new render.
  Answer = Command("page:2", "v:1;s:1;c0:0.1");
  EXPECT_NE(Answer.find("<control id=\"KXGRID1\" type=\"KXDATAGRID\">"), std::string::npos) << Answer;
  EXPECT_NE(Answer.find("Item &lt;7&gt;"), std::string::npos);
  EXPECT_NE(Answer.find("Page 3 of 3"), std::string::npos);
  EXPECT_NE(Answer.find("value=\"v:2;s:;c0:\""), std::string::npos);
  // The first sort on Title is ascending and returns to page 1; the same command again turns it
  // descending, so "Renamed" comes before "Item <7>".
  Answer = Command("sort:1", "v:2;s:;c0:");
  EXPECT_NE(Answer.find("aria-sort=\"ascending\""), std::string::npos);
  EXPECT_NE(Answer.find("Page 1 of 3"), std::string::npos);
  Answer = Command("sort:1", "v:3;s:;c0:");
  EXPECT_NE(Answer.find("aria-sort=\"descending\""), std::string::npos);
  EXPECT_LT(Answer.find("Renamed"), Answer.find("Item &lt;7&gt;"));
  // Commands that name nothing the grid has change nothing.
  for (const char* Bad : {"page:x", "sort:9", "sort:2", "cell:7:0", "row:99", "junk"}) {
    Answer = Command(Bad, "v:4;s:;c0:");
    EXPECT_EQ(Answer.find("KXGRID1"), std::string::npos) << Bad;
  }
  // A grid disabled by a handler is sent again with its controls disabled, and then takes
  // nothing from the browser: no command, no posted state.
  Form().DisableOnRow = true;
  // After the descending sort, row 0 is "Renamed"; its handler disables the grid, and the answer
  // sends the grid again with each check box disabled.
  Answer = Command("row:0", "v:4;s:;c0:");
  EXPECT_NE(Answer.find("aria-label=\"Done: Renamed\" disabled>"), std::string::npos) << Answer;
  // The page command, the selection of row 0 and the tick of Items[2] are all ignored by the
  // disabled grid.
  Answer = Command("page:2", "v:5;s:0;c0:0");
  EXPECT_EQ(Form().KXGrid1->PageIndex(), 0);
  EXPECT_FALSE(Form().KXGrid1->IsSelected("3"));
  EXPECT_FALSE(Form().Items[2].Done);
}

TEST_F(DataGridTest, PlainFormsPageAndTickThroughSubmits) {
  // The table an HTML 3.2 or WAP client gets: no script, every action a submit button.
  TKXRenderRequest Request = Form().RenderRequest();
  Request.Client = ctHTML32;
  TKXPageContext40 PlainPage(S, Request);
  TKXComponent40Context Context(Form().KXGrid1, nullptr, &PlainPage);
  std::unique_ptr<TKXHTMLTag> Tag(Form().KXGrid1->RenderHTMLTag(Context));
  const std::string Plain = Tag->Render();
  EXPECT_EQ(Plain.find("<script"), std::string::npos);
  EXPECT_EQ(Plain.find("data-kx"), std::string::npos);
  // The version travels in a hidden field, and each check box posts its own piece under the same
  // name, so the pieces arrive as several values.
  EXPECT_NE(Plain.find("<input type=\"hidden\" name=\"KXGRID1_STATE\" value=\"v:2\" />"), std::string::npos) << Plain;
  EXPECT_NE(Plain.find("<input type=\"checkbox\" name=\"KXGRID1_STATE\" value=\"c0:1\" checked=\"checked\" />"),
            std::string::npos);
  // A button's name carries its command after "_DO_"; this is the Delete cell of row 0.
  EXPECT_NE(Plain.find("<input type=\"submit\" name=\"KXGRID1_DO_cell:2:0\" value=\"Delete\" />"), std::string::npos);
  // From page 0 the next page is "page:1".
  EXPECT_NE(Plain.find("<input type=\"submit\" name=\"KXGRID1_DO_page:1\" value=\"Next page\" />"), std::string::npos);
  EXPECT_NE(Plain.find("<input type=\"submit\" name=\"KXGRID1_DO_sort:1\" value=\"Title\" />"), std::string::npos);

  // What such a form posts: the boxes checked, the rows chosen and only the button pressed.
  Exchange("POST", "/EXEC/" + std::to_string(Track) + "/" + ID, "",
           "KX_FormName=GridForm&KX_FormClass=TKXGridForm&KX_SessionID_=" + ID + "&KX_TrackID_=" + std::to_string(Track) +
               "&KXGRID1_STATE=v%3A2&KXGRID1_STATE=s%3A2&KXGRID1_STATE=c0%3A0&KXGRID1_DO_page%3A1=Next+page");
  EXPECT_EQ(Form().KXGrid1->PageIndex(), 1);
  EXPECT_TRUE(Form().Items[0].Done);
  EXPECT_FALSE(Form().Items[1].Done) << "a box not posted is not checked";
  // The selection is read against the rows that were on the page before paging: row 2 of page 0 is
  // key "3".
  EXPECT_EQ(Form().KXGrid1->SelectedKeys(), (std::set<std::string>{"3"}));
}

TEST_F(DataGridTest, ALinkColumnLinksToSafeAddressesOnly) {
  // Adds a fourth column, index 3, of link kind, whose address comes from the Site field and whose
  // text is "Open".
  Form().KXGrid1->AddColumn("Site", "", gcLink)->SetURLField("Site");
  Form().KXGrid1->Columns(3)->SetButtonCaption("Open");
  TKXPageContext40 PageContext(S, Form().RenderRequest());
  TKXComponent40Context Context(Form().KXGrid1, nullptr, &PageContext);
  std::unique_ptr<TKXHTMLTag> Tag(Form().KXGrid1->RenderHTMLTag(Context));
  const std::string Table = Tag->Render();
  // The address's "&" is encoded in href, and the aria-label joins the link text with the row's
  // title.
  EXPECT_NE(Table.find("<td><a href=\"https://e.test/?a=1&amp;b=2\" aria-label=\"Open: Item &lt;1&gt;\">Open</a></td>"),
            std::string::npos)
      << Table;
  EXPECT_EQ(Table.find("script:alert"), std::string::npos) << "a script address is not linked";
  // Row 2's address gets no link at all, only the text "Open" in its cell.
  EXPECT_NE(Table.find("<td>Open</td>"), std::string::npos);
  EXPECT_NE(Table.find("<a href=\"/local/3\""), std::string::npos);
}
