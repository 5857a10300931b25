// Date and time edits: values without text handling, the server's check of every post, the
// page's field for each kind of client, the update element and the stored properties.
#include "controls/KXDateEdit.h"

#include "KXControlTestSupport.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

class DateEditTest : public ControlTest {
protected:
  TKXDateEdit* DateEdit() {
    auto* D = Make<TKXDateEdit>("Incident");
    // The friendly name opens every validation message.
    D->SetFriendlyName("Date of the incident");
    return D;
  }
  std::string PlainMarkup(TKXCustomControl& AControl) {
    TKXRenderRequest Request = PageRequest();
    // A WAP client gets the plain text field instead of a date input.
    Request.Client = ctWAP;
    TKXPageContext40 Page(Session.get(), Request);
    TKXComponent40Context Context(&AControl, nullptr, &Page);
    std::unique_ptr<TKXHTMLTag> Tag(AControl.RenderHTMLTag(Context));
    return Tag->Render();
  }
  std::string Update(TKXCustomControl& AControl) {
    TKXPageContext40 Page(Session.get(), PageRequest());
    TKXComponent40Context Context(&AControl, nullptr, &Page);
    std::unique_ptr<TKXXMLTag> Tag(AControl.RenderAsyncComponent(Context));
    // Removes the indentation breaks so whole elements can be matched as one string.
    return ReplaceAll(Tag->Render(), "\r\n  ", "");
  }
};

TEST_F(DateEditTest, TextsOfEachKind) {
  // Without an owner, the edits serve only to parse and format.
  TKXDateEdit Date(nullptr);
  TKXTimeEdit Time(nullptr);
  const struct {
    TKXCustomDateEdit* Edit;
    const char* Text;
    const char* Canonical;   // nullptr: not a value
  } Cases[] = {
      {&Date, "2024-03-05", "2024-03-05"}, {&Date, " 2024-3-5 ", "2024-03-05"}, {&Date, "2024-02-29", "2024-02-29"},
      {&Date, "2023-02-29", nullptr},      {&Date, "2024-13-01", nullptr},      {&Date, "2024-04-31", nullptr},
      {&Date, "24-03-05", nullptr},        {&Date, "05.03.2024", nullptr},      {&Date, "2024-03-05x", nullptr},
      {&Date, "0000-01-01", nullptr},      {&Date, "", nullptr},                {&Time, "9:05", "09:05"},
      {&Time, "23:59:58", "23:59:58"},     {&Time, "08:30:00.000", "08:30"},    {&Time, "24:00", nullptr},
      {&Time, "12:60", nullptr},           {&Time, "12:5", nullptr},            {&Time, "noon", nullptr},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TDateTime V = -1;
    ASSERT_EQ(Case.Edit->ParseValue(Case.Text, V), Case.Canonical != nullptr);
    if (Case.Canonical) {
      EXPECT_EQ(Case.Edit->FormatValue(V), Case.Canonical);
    }
  }
  Date.SetDate(2024, 3, 5);
  EXPECT_EQ(*Date.Date(), EncodeDateTime(2024, 3, 5));
  Date.SetDate(EncodeDateTime(2024, 3, 5, 18, 30));
  EXPECT_EQ(*Date.Date(), EncodeDateTime(2024, 3, 5)) << "whole days";
  Time.SetTime(EncodeDateTime(2024, 3, 5, 12, 0));
  // Noon is half a day, so the time alone is 0.5.
  EXPECT_EQ(*Time.Time(), 0.5) << "the time of day alone";
}

TEST_F(DateEditTest, EveryPostIsCheckedAndABadOneIsKeptAsTyped) {
  auto* D = DateEdit();
  D->SetMinDate(EncodeDateTime(2020, 1, 1));
  D->SetMaxDate(EncodeDateTime(2024, 12, 31));
  D->SetRequired(true);
  // A required edit with no value is not valid.
  EXPECT_FALSE(D->Valid());
  EXPECT_EQ(Markup(*D).find("aria-invalid"), std::string::npos) << "not shown as wrong before anyone typed";

  const struct {
    const char* Posted;
    const char* Message;
    bool SentBack;   // the browser must be told: a new text or a changed mark
  } Posts[] = {
      {"", "Date of the incident is a required field.", true},
      {"31.02.2024", "Date of the incident: \"31.02.2024\" is not a date (YYYY-MM-DD).", false},
      {"2019-12-31", "Date of the incident must be on or after 2020-01-01.", false},
      {"2025-01-01", "Date of the incident must be on or before 2024-12-31.", false},
      {"2024-6-1", "", true},
      {"2024-06-01", "", false},
  };
  for (const auto& Post : Posts) {
    SCOPED_TRACE(Post.Posted);
    D->SetDoRefreshControl(false);
    D->RestoreValue(Post.Posted);
    EXPECT_EQ(D->ValidationMessage(), Post.Message);
    EXPECT_EQ(D->DoRefreshControl(), Post.SentBack);
    // A date is held exactly when the message is empty.
    EXPECT_EQ(D->Date().has_value(), *Post.Message == 0);
  }
  D->RestoreValue("31.02.2024");
  EXPECT_EQ(D->Text(), "31.02.2024") << "what the visitor typed stays";
  // The typed text stays in value, and aria-invalid now appears.
  EXPECT_EQ(Markup(*D),
            "<input type=\"date\" name=\"INCIDENT\" value=\"31.02.2024\" min=\"2020-01-01\" max=\"2024-12-31\" "
            "placeholder=\"YYYY-MM-DD\" REQUIRED aria-invalid=\"true\">");
  EXPECT_NE(Update(*D).find("<invalid>true</invalid>"), std::string::npos);
  // Setting a date clears the invalid state.
  D->SetDate(2023, 7, 14);
  EXPECT_TRUE(D->Valid());
  EXPECT_EQ(Update(*D).rfind("<control id=\"INCIDENT\" type=\"KXDATEEDIT\"><text>2023-07-14</text><min>2020-01-01</min>"
                             "<max>2024-12-31</max><readonly>false</readonly><invalid>false</invalid>",
                             0),
            0u)
      << Update(*D);
}

TEST_F(DateEditTest, PlainPagesGetATextFieldThatStatesItsFormat) {
  auto* D = DateEdit();
  D->SetDate(2024, 3, 5);
  // The plain field is ten characters long and states its format after it.
  EXPECT_EQ(PlainMarkup(*D), "<span><input type=\"text\" name=\"INCIDENT\" value=\"2024-03-05\" size=\"10\" "
                             "maxlength=\"10\" /> (YYYY-MM-DD)</span>");
  auto* T = Make<TKXTimeEdit>("At");
  T->OnChange = [](TKXComponent*) {};
  // With OnChange assigned, a submit button named "AT_DO_" follows the field.
  EXPECT_EQ(PlainMarkup(*T), "<span><input type=\"text\" name=\"AT\" value=\"\" size=\"8\" maxlength=\"8\" /> (HH:MM) "
                             "<input type=\"submit\" name=\"AT_DO_\" value=\"OK\" /></span>");
}

TEST_F(DateEditTest, StoredPropertiesUseTheWireFormat) {
  auto* D = DateEdit();
  const TKXClassInfo& Info = D->ClassInfo();
  // Stored properties read the same text as posts, and an unreadable bound is left unset.
  Info.FindProperty("Date")->SetString(*D, "2024-03-05");
  Info.FindProperty("MinDate")->SetString(*D, "2024-01-01");
  Info.FindProperty("MaxDate")->SetString(*D, "not a date");
  EXPECT_EQ(*D->Date(), EncodeDateTime(2024, 3, 5));
  EXPECT_EQ(*D->MinDate(), EncodeDateTime(2024, 1, 1));
  EXPECT_FALSE(D->MaxDate().has_value()) << "an unreadable bound is none";
  EXPECT_EQ(Info.FindProperty("MinDate")->GetString(*D), "2024-01-01");
  auto* T = Make<TKXTimeEdit>("At");
  T->ClassInfo().FindProperty("MinTime")->SetString(*T, "08:00");
  T->RestoreValue("07:59");
  // A time bound's message reads "at or after".
  EXPECT_EQ(T->ValidationMessage(), "At must be at or after 08:00.");
}

}  // namespace
