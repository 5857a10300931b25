#pragma once
// Date and time edits: the application reads and sets a value, never text. A browser with a
// picker of its own shows it (an input of type date or time); a plain page (HTML 3.2, WAP) gets a
// text field with its format written beside it. Every post is checked on the server: a text that
// is no date (or time), or one outside the bounds, stays in the field as the visitor typed it and
// makes the control invalid, with a message that says why.
//
// Values are the framework's date-time values (TDateTime: days since 1899-12-30, the time of day
// as fraction): a date edit's are whole days, a time edit's the fraction of one day. The texts on
// the wire, and in stored descriptions, are "YYYY-MM-DD" and "HH:MM" (seconds when not zero).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "controls/KXCustomControl.h"
#include "SkDateTime.h"

class TKXCustomDateEdit : public TKXCustomInputControl, public IKXSubmitControl {
public:
  enum class TKind { Date, Time };
  TKXCustomDateEdit(TKXComponent* AOwner, TKind AKind);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  // The checked value: none while the field is empty or its text is refused (not a value, or
  // out of bounds: see ValidationMessage), so that a refused value is never taken by mistake.
  std::optional<TDateTime> Value() const { return Valid() ? FValue : std::nullopt; }
  void SetValue(std::optional<TDateTime> AValue);
  // The field's text: the value in the wire format, or what the visitor typed when it is none.
  const std::string& Text() const { return FText; }
  // Taken as a post is: checked, and the value follows.
  void SetText(const std::string& AValue);
  // Bounds, both included; none: no bound.
  std::optional<TDateTime> MinValue() const { return FMin; }
  void SetMinValue(std::optional<TDateTime> AValue);
  std::optional<TDateTime> MaxValue() const { return FMax; }
  void SetMaxValue(std::optional<TDateTime> AValue);
  bool Required() const { return FRequired; }
  void SetRequired(bool AValue);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);

  // Whether the field holds an acceptable value now (an empty one counts unless Required), and why
  // not: "<FriendlyName>: "31.02.2024" is not a date (YYYY-MM-DD).", "... must be on or after ...".
  bool Valid() const { return FProblem.empty(); }
  const std::string& ValidationMessage() const { return FProblem; }

  // A change in the browser submits the page and raises it (the value is already taken). For a
  // change answered in place, assign OnAsyncChange: the field's text travels with it.
  std::function<void(TKXComponent* Sender)> OnChange;

  // The wire format of AValue, and the value of a text in it (a date's month and day may have one
  // digit, a time's seconds may be left out); false for any other text.
  std::string FormatValue(TDateTime AValue) const;
  bool ParseValue(std::string_view AText, TDateTime& AValue) const;
  // The format a plain page states beside the field: "YYYY-MM-DD" or "HH:MM".
  const char* FormatHint() const;

  // IKXInputControl: the browser shows the posted text already; only a change of validity is sent
  // back (its field is marked invalid, or no longer).
  void RestoreValue(const std::string& AValue) override;
  bool SupportsSubmit() override { return true; }
  void DoSubmit(const std::string& AParam) override;
  std::string GetSubmitParam() const override { return FSubmitParam; }

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  void HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  // Stored descriptions hold the bounds in the wire format.
  std::string MinText() const { return FMin ? FormatValue(*FMin) : std::string(); }
  void SetMinText(const std::string& AValue) { SetMinValue(BoundOf(AValue)); }
  std::string MaxText() const { return FMax ? FormatValue(*FMax) : std::string(); }
  void SetMaxText(const std::string& AValue) { SetMaxValue(BoundOf(AValue)); }

private:
  std::optional<TDateTime> BoundOf(const std::string& AText) const;
  // Takes AText as the field's text: the value and the problem follow it.
  void Take(const std::string& AText);
  std::string Check() const;

  TKind FKind;
  std::string FText, FProblem;
  std::optional<TDateTime> FValue, FMin, FMax;
  bool FRequired = false, FReadOnly = false;
  // The visitor's text was checked: only then is the field marked invalid on the page (a
  // required field is not shown as wrong before anyone had a chance to fill it).
  bool FPosted = false;
};

class TKXDateEdit : public TKXCustomDateEdit {
public:
  explicit TKXDateEdit(TKXComponent* AOwner) : TKXCustomDateEdit(AOwner, TKind::Date) {}
  KX_DECLARE_CLASS_INFO

  // Whole days; a time of day given with a value is dropped.
  std::optional<TDateTime> Date() const { return Value(); }
  void SetDate(std::optional<TDateTime> AValue) { SetValue(AValue); }
  void SetDate(int AYear, int AMonth, int ADay) { SetValue(EncodeDateTime(AYear, AMonth, ADay)); }
  std::optional<TDateTime> MinDate() const { return MinValue(); }
  void SetMinDate(std::optional<TDateTime> AValue) { SetMinValue(AValue); }
  std::optional<TDateTime> MaxDate() const { return MaxValue(); }
  void SetMaxDate(std::optional<TDateTime> AValue) { SetMaxValue(AValue); }
};

class TKXTimeEdit : public TKXCustomDateEdit {
public:
  explicit TKXTimeEdit(TKXComponent* AOwner) : TKXCustomDateEdit(AOwner, TKind::Time) {}
  KX_DECLARE_CLASS_INFO

  // The time of day as the fraction of a day (0.5 is noon); the date part of a value is dropped.
  std::optional<TDateTime> Time() const { return Value(); }
  void SetTime(std::optional<TDateTime> AValue) { SetValue(AValue); }
  void SetTime(int AHour, int AMinute, int ASecond = 0) { SetValue(EncodeDateTime(1899, 12, 30, AHour, AMinute, ASecond)); }
};
