#pragma once
// Every control of the framework on one form. Most handlers are asynchronous: they change the
// page in place and tell what happened in the status line.
#include <string>
#include <vector>

#include "controls/KXDataGrid.h"
#include "forms/KXAppForm.h"
#include "SkStringList.h"

class TKXButton;
class TKXCheckBox;
class TKXComboBox;
class TKXEdit;
class TKXImage;
class TKXLabel;
class TKXLink;
class TKXListBox;
class TKXMemo;
class TKXRadioGroup;
class TKXRegion;
class TKXTabControl;
class TKXTimer;

// A line of the gallery's order list, shown in its data grid.
struct TGalleryOrder {
  int Id;
  std::string Item;
  int Cents;
  bool Paid;
};

class TGalleryForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TGALLERYFORM_FIELDS(X)                                                                              \
  X(TKXEdit, NameEdit) X(TKXCheckBox, Newsletter) X(TKXRadioGroup, Plan) X(TKXComboBox, Country)            \
      X(TKXListBox, Cities) X(TKXMemo, Notes) X(TKXImage, Swatch) X(TKXCheckBox, LiveClock)                 \
          X(TKXLabel, ClockLabel) X(TKXTimer, Clock) X(TKXLink, ResetLink) X(TKXRegion, MoreRegion)         \
              X(TKXEdit, CouponEdit) X(TKXButton, MoreButton) X(TKXLabel, Status) X(TKXLabel, Summary)       \
                  X(TKXDataGrid, Orders) X(TKXTabControl, Details)
  KX_FIELDS(TGALLERYFORM_FIELDS)

  void FormCreate(TKXComponent* Sender);
  void NewsletterAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void PlanAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void CountryAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void CitiesAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void NotesAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void LiveClockAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void ClockTimer(TKXComponent* Sender, TSkStringList& AParams);
  void DeleteButtonAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void MoreButtonAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void SaveButtonClick(TKXComponent* Sender);
  void ResetLinkClick(TKXComponent* Sender);
  void PaidAsyncClick(TKXGridColumn* Sender, const TKXGridCell& ACell);
  void OrdersAsyncRowClick(TKXDataGrid* Sender, const std::string& ARowKey);
  void DetailsAsyncChange(TKXComponent* Sender, TSkStringList& AParams);

private:
  void ShowPlanSwatch();
  std::string ChosenCities() const;
  int FTicks = 0;
  std::vector<TGalleryOrder> FOrders;
};

// A picture of one colour, width x height pixels, as the bytes of a BMP file (24 bits a pixel).
std::string KXSolidBitmap(int AWidth, int AHeight, unsigned char ARed, unsigned char AGreen, unsigned char ABlue);
