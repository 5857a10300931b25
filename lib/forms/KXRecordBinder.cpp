/*
 * Implements the field rules and the part of record binding that does not depend on the record
 * type. Each TKXBoundField gathers its rules through chained setters. It reads and writes its
 * control by trying each supported control kind in turn, and it checks a text against its rules in
 * a fixed order, returning the first message. TKXFieldBinder owns the fields. Its Validate runs
 * each field's Check on the control's trimmed text and puts the messages into the per-field labels
 * and the summary label.
 */
#include "forms/KXRecordBinder.h"

#include <charconv>
#include <cmath>
#include <regex>

#include "controls/KXCheckBox.h"
#include "controls/KXCompEdit.h"
#include "controls/KXDateEdit.h"
#include "controls/KXItemsControl.h"
#include "controls/KXLabel.h"
#include "controls/KXMemo.h"

// Holds a compiled pattern and the message returned when a text does not match it as a whole.
struct TKXBoundField::TPattern {
  std::regex Regex;
  std::string Message;
};

namespace {

std::string Trimmed(const std::string& AText) {
  const size_t First = AText.find_first_not_of(" \t\r\n");
  // Only space, tab, CR and LF count as blanks. A text made only of these becomes empty, so
  // Required then reports it.
  if (First == std::string::npos) return {};
  // For "  ab " First is 2 and the last non-blank is at 3, which gives a length of 2.
  return AText.substr(First, AText.find_last_not_of(" \t\r\n") - First + 1);
}

// Characters, counting a multi-byte UTF-8 sequence once.
size_t CharacterCount(const std::string& AText) {
  size_t N = 0;
  for (const char C : AText)
    if ((static_cast<unsigned char>(C) & 0xC0) != 0x80) ++N;
  return N;
}

std::optional<double> ParseNumber(const std::string& AText) {
  double V = 0;
  const auto [End, Ec] = std::from_chars(AText.data(), AText.data() + AText.size(), V);
  // The whole text must be a number. "12abc" stops early and is refused, as are a leading '+',
  // out-of-range values, infinities and NaN.
  if (Ec != std::errc() || End != AText.data() + AText.size() || !std::isfinite(V)) return std::nullopt;
  return V;
}

std::string NumberText(double AValue) {
  char Buffer[32];
  // Without a format argument, to_chars gives the shortest text that reads back to the same value,
  // so 0.5 shows as "0.5" and 99 as "99".
  const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, AValue);
  return std::string(Buffer, R.ptr);
}

}  // namespace

TKXBoundField& TKXBoundField::Required() {
  FRequired = true;
  return *this;
}

TKXBoundField& TKXBoundField::Number() {
  FNumber = true;
  return *this;
}

TKXBoundField& TKXBoundField::Range(double AMin, double AMax) {
  // Sets FNumber so the text is parsed before the bounds are compared.
  FNumber = true;
  FMin = AMin;
  FMax = AMax;
  return *this;
}

TKXBoundField& TKXBoundField::Length(size_t AMin, size_t AMax) {
  // A bound of zero is not checked, because Check tests each bound only when it is non-zero.
  FMinLength = AMin;
  FMaxLength = AMax;
  return *this;
}

TKXBoundField& TKXBoundField::Pattern(const std::string& ARegex, std::string AMessage) {
  // The regex is compiled once, here, so a malformed pattern throws std::regex_error when the rule
  // is added, not when a post is checked.
  FPatterns.push_back(std::make_shared<TPattern>(TPattern{std::regex(ARegex, std::regex::ECMAScript), std::move(AMessage)}));
  return *this;
}

TKXBoundField& TKXBoundField::Custom(std::function<std::string(const std::string&)> ACheck) {
  FCustom.push_back(std::move(ACheck));
  return *this;
}

TKXBoundField& TKXBoundField::Message(TKXLabel* ALabel) {
  FMessage = ALabel;
  return *this;
}

std::string TKXBoundField::Check(const std::string& AText) const {
  // An empty text stops here, so the length, number, pattern and custom rules apply only to
  // non-empty text.
  if (AText.empty()) return FRequired ? FCaption + " is required." : std::string();
  const size_t Length = CharacterCount(AText);
  // With Length(1, 3), "abcd" counts 4 characters and gets the at-most message.
  if (FMinLength && Length < FMinLength)
    return FCaption + " needs at least " + std::to_string(FMinLength) + " characters.";
  if (FMaxLength && Length > FMaxLength)
    return FCaption + " takes at most " + std::to_string(FMaxLength) + " characters.";
  if (FNumber) {
    const auto V = ParseNumber(AText);
    if (!V) return FCaption + " must be a number.";
    // Range always sets both bounds together, so the message can name both. With Range(0, 99),
    // "120" parses and gets "must be between 0 and 99.".
    if ((FMin && *V < *FMin) || (FMax && *V > *FMax))
      return FCaption + " must be between " + NumberText(*FMin) + " and " + NumberText(*FMax) + ".";
  }
  // Patterns run in the order they were added, and regex_match needs the whole text to match.
  for (const auto& P : FPatterns)
    if (!std::regex_match(AText, P->Regex)) return P->Message;
  // Custom checks run last, and the first non-empty message wins.
  for (const auto& C : FCustom)
    if (std::string M = C(AText); !M.empty()) return M;
  return {};
}

std::string TKXBoundField::ControlText() const {
  std::string Text;
  // The first matching control kind wins, and a control of none of these kinds reads as empty. A
  // check box reads as "1" or "0", so Required never finds it empty.
  if (const auto* E = dynamic_cast<const TKXCustomEdit*>(FControl)) Text = E->Text();
  else if (const auto* M = dynamic_cast<const TKXCustomMemo*>(FControl)) Text = M->Text();
  else if (const auto* I = dynamic_cast<const TKXCustomItemsControl*>(FControl)) Text = I->Text();
  else if (const auto* D = dynamic_cast<const TKXCustomDateEdit*>(FControl)) Text = D->Text();
  else if (const auto* C = dynamic_cast<const TKXCustomCheckBox*>(FControl)) Text = C->Checked() ? "1" : "0";
  return Trimmed(Text);
}

void TKXBoundField::SetControlText(const std::string& AText) {
  // A control of none of these kinds is left unchanged. Only "1" or "true" checks a check box; any
  // other text unchecks it.
  if (auto* E = dynamic_cast<TKXCustomEdit*>(FControl)) E->SetText(AText);
  else if (auto* M = dynamic_cast<TKXCustomMemo*>(FControl)) M->SetText(AText);
  else if (auto* I = dynamic_cast<TKXCustomItemsControl*>(FControl)) I->SetText(AText);
  else if (auto* D = dynamic_cast<TKXCustomDateEdit*>(FControl)) D->SetText(AText);
  else if (auto* C = dynamic_cast<TKXCustomCheckBox*>(FControl)) C->SetChecked(AText == "1" || AText == "true");
}

TKXBoundField& TKXFieldBinder::Add(std::string ACaption, TKXCustomControl* AControl) {
  // Fields are held by unique_ptr, so the reference returned for chaining stays valid when later
  // Adds grow the vector.
  FFields.push_back(std::make_unique<TKXBoundField>(std::move(ACaption), AControl));
  return *FFields.back();
}

void TKXFieldBinder::ClearMessages() {
  // Every field's label is cleared, not only the labels that hold a message.
  FMessages.clear();
  for (const auto& F : FFields)
    if (F->MessageLabel()) F->MessageLabel()->SetCaption("");
  if (FSummary) FSummary->SetCaption("");
}

bool TKXFieldBinder::Validate() {
  // Clearing first removes the old message of a field that now passes.
  ClearMessages();
  for (const auto& F : FFields) {
    const std::string M = F->Check(F->ControlText());
    if (M.empty()) continue;
    FMessages.push_back(M);
    if (F->MessageLabel()) F->MessageLabel()->SetCaption(M);
  }
  if (FSummary && !FMessages.empty()) {
    std::string Text;
    // Messages are joined by "\n" with nothing before the first, so "A" and "B" give "A\nB".
    for (const std::string& M : FMessages) Text += (Text.empty() ? "" : "\n") + M;
    FSummary->SetCaption(Text);
  }
  return FMessages.empty();
}
