/*
 * Drives the gallery form: FormCreate fills Country from kCountries, draws the first plan swatch
 * and builds twelve orders for the Orders grid, and each handler then reads the controls and
 * writes a line into Status. Choosing a country refills Cities, choosing a plan redraws Swatch
 * through KXSolidBitmap, and the clock checkbox switches the timer whose ticks are counted in
 * FTicks. Grid row keys are order ids, and handlers map an id back to FOrders[id - 1], so FOrders
 * must keep the order it was built in. Save gathers every control into Summary; Reset puts them
 * back and redraws the swatch.
 */
#include "GalleryForm.h"

#include "controls/KXButton.h"
#include "controls/KXCheckBox.h"
#include "controls/KXComboBox.h"
#include "controls/KXCompEdit.h"
#include "controls/KXImage.h"
#include "controls/KXLabel.h"
#include "controls/KXLink.h"
#include "controls/KXListBox.h"
#include "controls/KXMemo.h"
#include "controls/KXRadioGroup.h"
#include "controls/KXRegion.h"
#include "controls/KXTabControl.h"
#include "controls/KXTimer.h"
#include "SkStrUtils.h"

namespace {

// Initialising this namespace-scope constant is what registers the form class; the value itself is
// not read here.
const bool GRegistered = KXRegisterClass<TGalleryForm>();

// One country of the combo box: Name is shown, Code is the item's value, and Cities fill the list
// box when the country is chosen.
struct TCountry {
  const char* Name;
  const char* Code;
  std::initializer_list<const char*> Cities;
};
// The combo's item indices follow this array's order, because FormCreate adds the countries in
// order and CountryAsyncChange indexes the array by ItemIndex.
const TCountry kCountries[] = {
    {"Poland", "PL", {"Gdańsk", "Kraków", "Łódź", "Warszawa"}},
    {"Portugal", "PT", {"Braga", "Lisboa", "Porto"}},
    {"Norway", "NO", {"Bergen", "Oslo", "Tromsø"}},
};

// The swatch of each plan, in the order of the plan's items.
const unsigned char kPlanColours[][3] = {{0x9C, 0xA3, 0xAF}, {0x25, 0x63, 0xEB}, {0x16, 0xA3, 0x4A}};

// FormCreate gives the Nth of these names order id N.
const char* const kItems[] = {"Notebook", "Pencils", "Stapler", "Desk lamp", "Paper clips", "Ruler",
                              "Scissors", "Glue", "Envelopes", "Folders", "Markers", "Tape"};

// Splits cents into units and a two-digit remainder, padding a single digit: 249 gives "2" + "." +
// "49", and 205 gives "2.05".
std::string Money(int ACents) {
  std::string Cents = std::to_string(ACents % 100);
  return std::to_string(ACents / 100) + "." + (Cents.size() < 2 ? "0" : "") + Cents;
}

// Writes the low ABytes bytes of AValue, least significant first, as BMP headers store them; 54 in
// 4 bytes becomes 0x36, 0, 0, 0.
void AppendLittleEndian(std::string& AOut, uint32_t AValue, int ABytes) {
  for (int I = 0; I < ABytes; ++I) AOut += static_cast<char>((AValue >> (8 * I)) & 0xFF);
}

}  // namespace

// Builds a 54-byte header (14 bytes for the file, 40 for the information block) followed by
// AHeight identical rows of blue-green-red triples, the order BMP stores pixels in. For 96 x 48,
// Row is 288, Pixels is 13824 and the size field is 13878.
std::string KXSolidBitmap(int AWidth, int AHeight, unsigned char ARed, unsigned char AGreen, unsigned char ABlue) {
  // Rounds 3 bytes a pixel up to a multiple of 4: width 5 needs 15 bytes and is stored as 16.
  const uint32_t Row = (static_cast<uint32_t>(AWidth) * 3 + 3) & ~3u;   // rows are padded to 4 bytes
  const uint32_t Pixels = Row * static_cast<uint32_t>(AHeight);
  std::string B = "BM";
  // Total file size: both headers plus the pixel data.
  AppendLittleEndian(B, 54 + Pixels, 4);
  // Two reserved 16-bit fields, both zero.
  AppendLittleEndian(B, 0, 4);
  AppendLittleEndian(B, 54, 4);   // where the pixels start
  AppendLittleEndian(B, 40, 4);   // the information header's size
  AppendLittleEndian(B, static_cast<uint32_t>(AWidth), 4);
  AppendLittleEndian(B, static_cast<uint32_t>(AHeight), 4);
  AppendLittleEndian(B, 1, 2);    // planes
  AppendLittleEndian(B, 24, 2);   // bits a pixel
  for (int I = 0; I < 6; ++I) AppendLittleEndian(B, 0, 4);   // no compression, default resolution and palette
  std::string Line;
  // Since the picture has one colour, a single row is built once and repeated for every line.
  for (int X = 0; X < AWidth; ++X) Line += {static_cast<char>(ABlue), static_cast<char>(AGreen), static_cast<char>(ARed)};
  // Pads the row with zero bytes up to Row.
  Line.resize(Row, '\0');
  for (int Y = 0; Y < AHeight; ++Y) B += Line;
  return B;
}

// Ties each handler name to its member function and lists the TGALLERYFORM_FIELDS controls; the
// table is built on the first call and shared after that.
const TKXClassInfo& TGalleryForm::StaticClassInfo() {
  using T = TGalleryForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TGalleryForm")
          .Methods({KXMethod("FormCreate", &T::FormCreate), KXMethod("NewsletterAsyncClick", &T::NewsletterAsyncClick),
                    KXMethod("PlanAsyncChange", &T::PlanAsyncChange), KXMethod("CountryAsyncChange", &T::CountryAsyncChange),
                    KXMethod("CitiesAsyncChange", &T::CitiesAsyncChange), KXMethod("NotesAsyncChange", &T::NotesAsyncChange),
                    KXMethod("LiveClockAsyncClick", &T::LiveClockAsyncClick), KXMethod("ClockTimer", &T::ClockTimer),
                    KXMethod("DeleteButtonAsyncClick", &T::DeleteButtonAsyncClick),
                    KXMethod("MoreButtonAsyncClick", &T::MoreButtonAsyncClick),
                    KXMethod("SaveButtonClick", &T::SaveButtonClick), KXMethod("ResetLinkClick", &T::ResetLinkClick),
                    KXMethod("PaidAsyncClick", &T::PaidAsyncClick),
                    KXMethod("OrdersAsyncRowClick", &T::OrdersAsyncRowClick),
                    KXMethod("DetailsAsyncChange", &T::DetailsAsyncChange)})
          .Fields(KX_FIELD_TABLE(TGALLERYFORM_FIELDS));
  return Info;
}

// The orders are built before FOrders is handed to the provider; ids start at 1, so an id maps to
// FOrders[id - 1].
void TGalleryForm::FormCreate(TKXComponent*) {
  // Each country's Code becomes its item value, which CountryAsyncChange shows through
  // Country->Value().
  for (const TCountry& C : kCountries) Country->AddItem(C.Name, C.Code);
  // No plan may be chosen yet, in which case ShowPlanSwatch falls back to the first one.
  ShowPlanSwatch();
  int Id = 0;
  for (const char* Item : kItems) {
    ++Id;
    // Prices run 150 cents apart starting at 249 (id 1 is 2.49, id 12 is 18.99), and orders 3, 6,
    // 9 and 12 start out paid.
    FOrders.push_back({Id, Item, 150 * Id + 99, Id % 3 == 0});
  }
  // Rows are keyed by the decimal Id, which PaidAsyncClick and OrdersAsyncRowClick parse back into
  // an index.
  auto Provider = std::make_unique<TKXVectorDataProvider<TGalleryOrder>>(
      FOrders, [](const TGalleryOrder& O) { return std::to_string(O.Id); });
  // Paid is a checkbox column whose setter writes the flag; Price is shown through Money but
  // sorted by raw cents, so 18.99 sorts after 2.49 rather than being compared as text.
  Provider->CheckField("Paid", [](const TGalleryOrder& O) { return O.Paid; }, [](TGalleryOrder& O, bool V) { O.Paid = V; })
      .Field("Item", [](const TGalleryOrder& O) { return O.Item; })
      .Field("Price", [](const TGalleryOrder& O) { return Money(O.Cents); })
      .SortBy("Item", [](const TGalleryOrder& A, const TGalleryOrder& B) { return A.Item < B.Item; })
      .SortBy("Price", [](const TGalleryOrder& A, const TGalleryOrder& B) { return A.Cents < B.Cents; });
  Orders->SetProvider(std::move(Provider));
}

void TGalleryForm::PaidAsyncClick(TKXGridColumn*, const TKXGridCell& ACell) {
  // A key that fails to parse gives 0; it is rejected below like any id outside 1..FOrders.size().
  const int Id = StrToIntDef(ACell.RowKey, 0);
  if (Id < 1 || Id > static_cast<int>(FOrders.size())) return;
  // ACell.Checked carries the box's new state.
  Status->SetCaption(FOrders[static_cast<size_t>(Id - 1)].Item + (ACell.Checked ? " is paid." : " is not paid."));
}

void TGalleryForm::OrdersAsyncRowClick(TKXDataGrid*, const std::string& ARowKey) {
  const int Id = StrToIntDef(ARowKey, 0);
  if (Id >= 1 && Id <= static_cast<int>(FOrders.size()))
    Status->SetCaption("Order " + ARowKey + ": " + FOrders[static_cast<size_t>(Id - 1)].Item + ".");
}

void TGalleryForm::DetailsAsyncChange(TKXComponent*, TSkStringList&) {
  // Reports the caption of the tab now shown.
  Status->SetCaption("Showing " + Details->ActivePage()->Caption() + ".");
}

void TGalleryForm::ShowPlanSwatch() {
  // With no plan chosen (ItemIndex -1) the first swatch is shown; the index also picks a row of
  // kPlanColours, so Plan must have no more items than its three rows.
  const int Index = Plan->ItemIndex() < 0 ? 0 : Plan->ItemIndex();
  const unsigned char* C = kPlanColours[Index];
  // Encodes a 96 x 48 BMP in the plan's colour and hands it to the image together with its format.
  Swatch->SetImageData(KXSolidBitmap(96, 48, C[0], C[1], C[2]), "bmp");
  Swatch->SetAltText("Colour of the " + Plan->Items()[Index] + " plan");
}

void TGalleryForm::NewsletterAsyncClick(TKXComponent*, TSkStringList&) {
  Status->SetCaption(Newsletter->Checked() ? "You will get the newsletter." : "No newsletter.");
}

void TGalleryForm::PlanAsyncChange(TKXComponent*, TSkStringList&) {
  ShowPlanSwatch();
  Status->SetCaption("Plan: " + Plan->Text() + ".");
}

void TGalleryForm::CountryAsyncChange(TKXComponent*, TSkStringList&) {
  // Clearing first drops the previous country's cities and any selection among them; with no
  // country chosen the list stays empty.
  Cities->ClearItems();
  if (Country->ItemIndex() >= 0)
    for (const char* City : kCountries[Country->ItemIndex()].Cities) Cities->AddItem(City);
  Status->SetCaption(Country->ItemIndex() < 0 ? "No country chosen."
                                              : "Country: " + Country->Text() + " (" + Country->Value() + ").");
}

// Joins the selected cities in list order with commas: choosing Bergen and Oslo gives "Bergen,
// Oslo", and choosing none gives an empty string.
std::string TGalleryForm::ChosenCities() const {
  std::string Chosen;
  for (int I = 0; I < Cities->ItemCount(); ++I)
    if (Cities->Selected(I)) Chosen += (Chosen.empty() ? "" : ", ") + Cities->Items()[I];
  return Chosen;
}

void TGalleryForm::CitiesAsyncChange(TKXComponent*, TSkStringList&) {
  const std::string Chosen = ChosenCities();
  Status->SetCaption(Chosen.empty() ? "No city chosen." : "Cities: " + Chosen + ".");
}

void TGalleryForm::NotesAsyncChange(TKXComponent*, TSkStringList&) {
  Status->SetCaption("Notes: " + std::to_string(Notes->Lines().Count()) + " lines.");
}

void TGalleryForm::LiveClockAsyncClick(TKXComponent*, TSkStringList&) {
  // The timer runs only while the box is checked; FTicks keeps its count across stops.
  Clock->SetEnabled(LiveClock->Checked());
  ClockLabel->SetCaption(LiveClock->Checked() ? "Clock running" : "Clock stopped");
}

void TGalleryForm::ClockTimer(TKXComponent*, TSkStringList&) {
  // The pre-increment makes the first tick show 1.
  ClockLabel->SetCaption("Ticks: " + std::to_string(++FTicks));
}

void TGalleryForm::DeleteButtonAsyncClick(TKXComponent*, TSkStringList&) {
  Notes->Clear();
  Status->SetCaption("Notes deleted.");
}

void TGalleryForm::MoreButtonAsyncClick(TKXComponent*, TSkStringList&) {
  // The region was not on the page: the answer brings it, and the focus goes into it.
  MoreRegion->SetVisible(!MoreRegion->Visible());
  MoreButton->SetCaption(MoreRegion->Visible() ? "Fewer options" : "More options");
  // Focus moves only when the region has just been shown.
  if (MoreRegion->Visible()) CouponEdit->SetFocus();
}

void TGalleryForm::SaveButtonClick(TKXComponent*) {
  const std::string Chosen = ChosenCities();
  // Placeholders stand in for an empty name, no country and no cities.
  Summary->SetCaption("Saved: " + (NameEdit->Text().empty() ? std::string("(no name)") : NameEdit->Text()) + "; " +
                      (Newsletter->Checked() ? "newsletter" : "no newsletter") + "; plan " + Plan->Text() + "; " +
                      (Country->ItemIndex() < 0 ? std::string("no country") : Country->Text()) + "; " +
                      (Chosen.empty() ? std::string("no cities") : Chosen) + "; " +
                      std::to_string(Notes->Lines().Count()) + " note lines.");
  Status->SetCaption("Saved.");
}

// Plan is reset before ShowPlanSwatch, so the swatch matches the first plan; Country at -1 leaves
// nothing chosen, so Cities is cleared here rather than through CountryAsyncChange.
void TGalleryForm::ResetLinkClick(TKXComponent*) {
  NameEdit->SetText("");
  Newsletter->SetChecked(false);
  Plan->SetItemIndex(0);
  Country->SetItemIndex(-1);
  Cities->ClearItems();
  Notes->Clear();
  ShowPlanSwatch();
  Summary->SetCaption("");
  Status->SetCaption("Everything is back as it was.");
}
