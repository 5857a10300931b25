// The record binder: values into controls and back, every rule's message beside its control and
// in the summary, and a record left untouched while any field is refused.
#include "forms/KXRecordBinder.h"

#include <gtest/gtest.h>

#include "controls/KXCheckBox.h"
#include "controls/KXComboBox.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "forms/KXAppForm.h"

namespace {

struct TItem {
  std::string Name, Code, Notes, Category;
  int Quantity = 0;
  bool Urgent = false;
};

class KXRecordBinderTest : public testing::Test {
protected:
  KXRecordBinderTest() {
    // Name is bound straight to the member; Required and Length(2, 5) are checked on the trimmed
    // text, and the failing message also goes into NameError.
    Binder.Field("Name", Name, &TItem::Name).Required().Length(2, 5).Message(NameError);
    // Quantity needs a getter and a setter because the record holds an int. std::stoi alone would
    // read 1 from a text such as 1e3x, so the test relies on the binder refusing that text as not
    // a number before the setter runs.
    Binder.Field("Quantity", Quantity, [](const TItem& I) { return std::to_string(I.Quantity); },
                 [](TItem& I, const std::string& V) { I.Quantity = std::stoi(V); })
        .Required().Range(1, 99).Message(QuantityError);
    // Code is not Required, so an empty Code skips the pattern altogether (the second half of the
    // refusal test).
    Binder.Field("Code", Code, &TItem::Code).Pattern("[A-Z]{2}-[0-9]+", "Code looks like AB-12.");
    // A custom rule returns its message to refuse, or an empty string to pass; here only "Other"
    // is refused.
    Binder.Field("Category", Category, &TItem::Category).Custom([](const std::string& V) {
      return V == "Other" ? std::string("Pick a real category.") : std::string();
    });
    // The check box goes through the text "1" or "0", so any other text reads back as not urgent.
    Binder.Field("Urgent", Urgent, [](const TItem& I) { return I.Urgent ? "1" : "0"; },
                 [](TItem& I, const std::string& V) { I.Urgent = V == "1"; });
    // The summary label collects every message, joined by newlines in the order the fields were
    // bound.
    Binder.Summary(Summary);
    // The items are added after binding but before any Show, so "Work" is found at index 1 behind
    // "Home" at 0.
    Category->AddItem("Home");
    Category->AddItem("Work");
    Category->AddItem("Other");
  }
  // Every control is owned by Form, which is declared first so that it exists when the member
  // initialisers below call Make.
  template <class T> T* Make() { return KXCreate<T>(&Form); }

  TKXAppForm Form{nullptr};
  TKXEdit *Name = Make<TKXEdit>(), *Quantity = Make<TKXEdit>(), *Code = Make<TKXEdit>();
  TKXComboBox* Category = Make<TKXComboBox>();
  TKXCheckBox* Urgent = Make<TKXCheckBox>();
  TKXLabel *NameError = Make<TKXLabel>(), *QuantityError = Make<TKXLabel>(), *Summary = Make<TKXLabel>();
  // The binder is declared last, and the fields are bound in the constructor body, which runs
  // after every control pointer above has been set.
  TKXRecordBinder<TItem> Binder;
};

TEST_F(KXRecordBinderTest, ARecordGoesIntoTheControlsAndComesBackWithTheEdits) {
  TItem Item{"Bolt", "AB-1", "", "Work", 3, true};
  Binder.Show(Item);
  EXPECT_EQ(Name->Text(), "Bolt");
  EXPECT_EQ(Quantity->Text(), "3");
  EXPECT_EQ(Category->ItemIndex(), 1);
  EXPECT_TRUE(Urgent->Checked());
  // The text is trimmed on the way back: "  Nut " is stored as "Nut".
  Name->SetText("  Nut ");
  Quantity->SetText("12");
  Urgent->SetChecked(false);
  ASSERT_TRUE(Binder.Take(Item));
  EXPECT_EQ(Item.Name, "Nut");
  EXPECT_EQ(Item.Quantity, 12);
  EXPECT_FALSE(Item.Urgent);
  // A fully accepted form leaves the summary empty.
  EXPECT_EQ(Summary->Caption(), "");
}

TEST_F(KXRecordBinderTest, EveryRuleRefusesWithItsMessageBesideTheControlAndInTheSummary) {
  TItem Item{"Bolt", "AB-1", "", "Work", 3, false};
  const TItem Before = Item;
  Binder.Show(Item);
  Name->SetText("Screwdriver");
  // "1e3x" starts with a digit but is refused as a whole as not a number.
  Quantity->SetText("1e3x");
  Code->SetText("ab-1");
  Category->SetText("Other");
  // The messages follow the order in which the fields were bound, not the order in which the texts
  // were changed.
  EXPECT_FALSE(Binder.Take(Item));
  EXPECT_EQ(Binder.Messages(), (std::vector<std::string>{"Name takes at most 5 characters.", "Quantity must be a number.",
                                                        "Code looks like AB-12.", "Pick a real category."}));
  EXPECT_EQ(NameError->Caption(), "Name takes at most 5 characters.");
  EXPECT_EQ(QuantityError->Caption(), "Quantity must be a number.");
  EXPECT_EQ(Summary->Caption(),
            "Name takes at most 5 characters.\nQuantity must be a number.\nCode looks like AB-12.\nPick a real category.");
  // Take writes nothing into the record unless every field passes.
  EXPECT_EQ(Item.Name, Before.Name) << "a refused form changes nothing of the record";

  // characters, not bytes: five accented letters are five
  Name->SetText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  // 100 is one above Range(1, 99), so only Quantity fails this time.
  Quantity->SetText("100");
  Code->SetText("");   // empty and not required: no other rule applies
  Category->SetText("Home");
  EXPECT_FALSE(Binder.Take(Item));
  EXPECT_EQ(Binder.Messages(), std::vector<std::string>{"Quantity must be between 1 and 99."});
  EXPECT_EQ(NameError->Caption(), "") << "a field that passes loses its old message";
  // A blank Name trims to empty, so Required answers before Length is checked.
  Name->SetText(" ");
  Quantity->SetText("99");
  EXPECT_FALSE(Binder.Take(Item));
  EXPECT_EQ(Binder.Messages(), std::vector<std::string>{"Name is required."});
  // "N" is one character, one below the minimum of 2.
  Name->SetText("N");
  EXPECT_FALSE(Binder.Take(Item));
  EXPECT_EQ(Binder.Messages(), std::vector<std::string>{"Name needs at least 2 characters."});
}

}  // namespace
