/*
 * Date and time input fields that hold the text, its parsed value and a check message together.
 * Take parses the text, rewrites parsed text in the standard format and recomputes the message
 * with Check. SetText and RestoreValue go through Take, and the bound and Required setters call
 * Check, so the message always matches the current state. The kind selects one of two word tables
 * for messages, the format hint and the plain field's size. A render produces an HTML date or time
 * input with bounds and a required check, a plain text field with an apply button for plain
 * clients, or an async tag carrying text, bounds and invalid state.
 */
#include "controls/KXDateEdit.h"

#include <charconv>
#include <cstdio>

#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

// The constructor refers to GRegistered, so the three classes are registered when the program
// starts.
const bool GRegistered = KXRegisterClass<TKXCustomDateEdit>() && KXRegisterClass<TKXDateEdit>() &&
                         KXRegisterClass<TKXTimeEdit>();

// ReplaceAll swaps "%s" for the field's friendly name.
const char* const kRequiredField = "%s is a required field.";

// The words of one kind: what its messages and markup say.
struct TKindWords {
  const char* InputType;
  const char* Format;
  const char* NotOne;    // "<name>: "<text>" is not a date (YYYY-MM-DD)."
  const char* TooEarly;  // "<name> must be on or after <bound>."
  const char* TooLate;
  // Date 10 is "YYYY-MM-DD"; time 8 leaves room for "HH:MM:SS".
  int Size;              // characters of the wire format, for a plain field
};

const TKindWords kDateWords = {"date", "YYYY-MM-DD", "%s: \"%s\" is not a date (YYYY-MM-DD).", "%s must be on or after %s.",
                               "%s must be on or before %s.", 10};
const TKindWords kTimeWords = {"time", "HH:MM", "%s: \"%s\" is not a time (HH:MM).", "%s must be at or after %s.",
                               "%s must be at or before %s.", 8};

const TKindWords& WordsOf(TKXCustomDateEdit::TKind AKind) {
  return AKind == TKXCustomDateEdit::TKind::Date ? kDateWords : kTimeWords;
}

std::string Format2(const char* AFormat, const std::string& A, const std::string& B) {
  std::string S = AFormat;
  const size_t First = S.find("%s");
  S.replace(First, 2, A);
  // The second search starts after the inserted name, so a "%s" inside that name is left as it is.
  const size_t Second = S.find("%s", First + A.size());
  if (Second != std::string::npos) S.replace(Second, 2, B);
  return S;
}

// Reads a number of AMin to AMax digits at AText[AAt]; false when there is none of that length.
bool ReadNumber(std::string_view AText, size_t& AAt, size_t AMin, size_t AMax, int& AValue) {
  size_t End = AAt;
  while (End < AText.size() && End - AAt < AMax && AText[End] >= '0' && AText[End] <= '9') ++End;
  if (End - AAt < AMin) return false;
  std::from_chars(AText.data() + AAt, AText.data() + End, AValue);
  AAt = End;
  return true;
}

bool Expect(std::string_view AText, size_t& AAt, char AChar) {
  if (AAt >= AText.size() || AText[AAt] != AChar) return false;
  ++AAt;
  return true;
}

int DaysInMonth(int AYear, int AMonth) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, 2000 is.
  const bool Leap = (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
  // AMonth must be 1 to 12; ParseValue checks the month before calling this.
  return AMonth == 2 && Leap ? 29 : kDays[AMonth - 1];
}

}  // namespace

const TKXClassInfo& TKXCustomDateEdit::StaticClassInfo() {
  using T = TKXCustomDateEdit;
  static const TKXClassInfo Info = KXClass<T, TKXCustomInputControl>("TKXCustomDateEdit").Props({
      KXBoolProp("Required", &T::Required, &T::SetRequired),
      KXBoolProp("ReadOnly", &T::ReadOnly, &T::SetReadOnly),
      KXEventProp("OnChange", &T::OnChange),
  });
  return Info;
}

const TKXClassInfo& TKXDateEdit::StaticClassInfo() {
  using T = TKXDateEdit;
  // Descriptions set these as text, through the same path as text typed by the visitor.
  static const TKXClassInfo Info = KXClass<T, TKXCustomDateEdit>("TKXDateEdit").Props({
      KXStringProp("Date", &T::Text, &T::SetText),
      KXStringProp("MinDate", &T::MinText, &T::SetMinText),
      KXStringProp("MaxDate", &T::MaxText, &T::SetMaxText),
  });
  return Info;
}

const TKXClassInfo& TKXTimeEdit::StaticClassInfo() {
  using T = TKXTimeEdit;
  static const TKXClassInfo Info = KXClass<T, TKXCustomDateEdit>("TKXTimeEdit").Props({
      KXStringProp("Time", &T::Text, &T::SetText),
      KXStringProp("MinTime", &T::MinText, &T::SetMinText),
      KXStringProp("MaxTime", &T::MaxText, &T::SetMaxText),
  });
  return Info;
}

TKXCustomDateEdit::TKXCustomDateEdit(TKXComponent* AOwner, TKind AKind) : TKXCustomInputControl(AOwner), FKind(AKind) {
  (void)GRegistered;
  FNeedsFormTag = true;
  FCanReceiveFocus = true;
  FHeight = 21;
  // A time field is narrower than a date field by default.
  FWidth = AKind == TKind::Date ? 145 : 100;
  SetRenderSize(true);
}

std::string_view TKXCustomDateEdit::TypeClass(const TKXRenderRequest&) const {
  return FKind == TKind::Date ? "kx-dateedit" : "kx-timeedit";
}

const char* TKXCustomDateEdit::FormatHint() const { return WordsOf(FKind).Format; }

std::string TKXCustomDateEdit::FormatValue(TDateTime AValue) const {
  const TSkDateParts P = DecodeDateTime(AValue);
  char Buffer[32];
  if (FKind == TKind::Date)
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02d", P.Year, P.Month, P.Day);
  else if (P.Second == 0)
    std::snprintf(Buffer, sizeof Buffer, "%02d:%02d", P.Hour, P.Minute);
  else
    std::snprintf(Buffer, sizeof Buffer, "%02d:%02d:%02d", P.Hour, P.Minute, P.Second);
  return Buffer;
}

bool TKXCustomDateEdit::ParseValue(std::string_view AText, TDateTime& AValue) const {
  // Surrounding blanks are removed first, so " 2024-03-05 " parses.
  const std::string Trimmed = Trim(AText);
  const std::string_view S = Trimmed;
  size_t At = 0;
  if (FKind == TKind::Date) {
    int Y = 0, M = 0, D = 0;
    // The year needs exactly four digits, the month and day one or two, and nothing may follow, so
    // "2024-3-5" is accepted.
    if (!ReadNumber(S, At, 4, 4, Y) || !Expect(S, At, '-') || !ReadNumber(S, At, 1, 2, M) || !Expect(S, At, '-') ||
        !ReadNumber(S, At, 1, 2, D) || At != S.size())
      return false;
    // 2023-02-29 is rejected and 2024-02-29 accepted.
    if (Y < 1 || M < 1 || M > 12 || D < 1 || D > DaysInMonth(Y, M)) return false;
    AValue = EncodeDateTime(Y, M, D);
    return true;
  }
  int H = 0, N = 0, Sec = 0, Fraction = 0;
  // Minutes need two digits: "9:05" parses, "9:5" does not.
  if (!ReadNumber(S, At, 1, 2, H) || !Expect(S, At, ':') || !ReadNumber(S, At, 2, 2, N)) return false;
  // Browsers post seconds, and their fraction, when the field's step asks for them.
  if (At < S.size() && (!Expect(S, At, ':') || !ReadNumber(S, At, 2, 2, Sec))) return false;
  // The fraction is read only to accept the text: "09:05:30.250" gives 9:05:30.
  if (At < S.size() && (!Expect(S, At, '.') || !ReadNumber(S, At, 1, 3, Fraction))) return false;
  if (At != S.size() || H > 23 || N > 59 || Sec > 59) return false;
  // Every time falls on the same day, so times compare by time of day alone.
  AValue = EncodeDateTime(1899, 12, 30, H, N, Sec);
  return true;
}

std::optional<TDateTime> TKXCustomDateEdit::BoundOf(const std::string& AText) const {
  TDateTime V = 0;
  // A blank or unreadable bound means no bound.
  if (Trim(AText).empty() || !ParseValue(AText, V)) return std::nullopt;
  return V;
}

std::string TKXCustomDateEdit::Check() const {
  const TKindWords& W = WordsOf(FKind);
  // The first problem found wins, in this order: empty, unreadable, too early, too late. Empty
  // text is a problem only when the field is required.
  if (FText.empty()) return FRequired ? ReplaceAll(kRequiredField, "%s", FFriendlyName) : std::string();
  if (!FValue) return Format2(W.NotOne, FFriendlyName, FText);
  // The bound in the message is shown in the standard format.
  if (FMin && *FValue < *FMin) return Format2(W.TooEarly, FFriendlyName, FormatValue(*FMin));
  if (FMax && *FValue > *FMax) return Format2(W.TooLate, FFriendlyName, FormatValue(*FMax));
  return {};
}

void TKXCustomDateEdit::Take(const std::string& AText) {
  TDateTime V = 0;
  if (ParseValue(AText, V)) {
    FValue = V;
    // Parsed text is stored in its standard form, so "9:5" cannot survive, while "9:05" stays
    // "09:05".
    FText = FormatValue(V);
  } else {
    FValue.reset();
    // Blanks alone are no text: the field counts as empty.
    FText = Trim(AText).empty() ? std::string() : AText;
  }
  FProblem = Check();
}

void TKXCustomDateEdit::SetValue(std::optional<TDateTime> AValue) {
  SetText(AValue ? FormatValue(*AValue) : std::string());
}

void TKXCustomDateEdit::SetText(const std::string& AValue) {
  const std::string Old = FText;
  // This is worked out before Take changes the text and the message.
  const bool WasShownInvalid = FPosted && !Valid();
  Take(AValue);
  // The application's value is not the visitor's mistake.
  FPosted = false;
  // A field shown as invalid is refreshed even when its text did not change, so the invalid mark
  // is cleared.
  if (FText != Old || WasShownInvalid) TextChanged();
}

void TKXCustomDateEdit::SetMinValue(std::optional<TDateTime> AValue) {
  // A bound is passed through the standard format, so a date bound loses its time of day and a
  // time bound loses its date and fraction.
  if (AValue) AValue = BoundOf(FormatValue(*AValue));
  if (AValue == FMin) return;
  FMin = AValue;
  FProblem = Check();
  Invalidate();
}

void TKXCustomDateEdit::SetMaxValue(std::optional<TDateTime> AValue) {
  if (AValue) AValue = BoundOf(FormatValue(*AValue));
  if (AValue == FMax) return;
  FMax = AValue;
  FProblem = Check();
  Invalidate();
}

void TKXCustomDateEdit::SetRequired(bool AValue) {
  if (AValue == FRequired) return;
  FRequired = AValue;
  FProblem = Check();
  Invalidate();
}

void TKXCustomDateEdit::SetReadOnly(bool AValue) {
  // Invalidate runs only on a real change.
  if (AValue != FReadOnly) Invalidate();
  FReadOnly = AValue;
}

void TKXCustomDateEdit::RestoreValue(const std::string& AValue) {
  const bool WasShownInvalid = FPosted && !Valid();
  // Changed compares the post with the text held before it. When the post matches the stored text
  // and validity is unchanged, a refresh requested earlier is cancelled, because the browser
  // already shows this text.
  const bool Changed = AValue != FText;
  Take(AValue);
  // Marks the text as the visitor's, which lets the invalid mark appear.
  FPosted = true;
  // "2024-3-5" goes back as "2024-03-05", and a field turned valid or invalid is marked anew;
  // otherwise the browser shows the posted text already.
  if (FText != AValue || WasShownInvalid == Valid())
    FDoRefreshControl = true;
  else if (Changed)
    FDoRefreshControl = false;
}

void TKXCustomDateEdit::DoSubmit(const std::string& AParam) {
  // Stored before OnChange runs, so the handler sees the parameter of this submit.
  FSubmitParam = AParam;
  if (OnChange) OnChange(this);
}

TKXHTMLTag* TKXCustomDateEdit::RenderHTML(TKXComponent40Context& AContext) {
  const TKindWords& W = WordsOf(FKind);
  const std::string N = HTMLName();
  if (AContext.Request().Plain()) {
    // A plain field is sized to the standard format and followed by the format hint. When OnChange
    // is set it also gets an apply button, because plain clients run no scripts.
    const std::string Size = std::to_string(W.Size);
    std::string S = "<input type=\"text\" name=\"" + N + "\" value=\"" + TextToHTML(FText, false, false) + "\" size=\"" +
                    Size + "\" maxlength=\"" + Size + "\"" + (FReadOnly ? " readonly=\"readonly\"" : "") +
                    (FEnabled && FEditable ? "" : " disabled=\"disabled\"") + " /> (" + W.Format + ")";
    if (OnChange) S += " " + KXPlainSubmitMarkup(N, "", kKXPlainApply);
    return NewPlainTag(S);
  }
  auto* Tag = new TKXHTMLTag("INPUT");
  Tag->AddStringParam("TYPE", W.InputType);
  Tag->AddStringParam("NAME", N);
  Tag->AddStringParam("VALUE", TextToHTML(FText, true, false));
  // The picker's limits use the same format and values as Check.
  if (FMin) Tag->AddStringParam("MIN", FormatValue(*FMin));
  if (FMax) Tag->AddStringParam("MAX", FormatValue(*FMax));
  // A browser without a picker shows a plain field: the format says what to type.
  Tag->AddStringParam("PLACEHOLDER", W.Format);
  if (FReadOnly) Tag->Add("READONLY");
  if (!FEnabled || !FEditable) Tag->Add("DISABLED");
  if (FRequired) {
    Tag->Add("REQUIRED");
    // The browser runs this check before submitting, with the same message the server's Check
    // gives.
    AContext.AddValidation(N + "KXCL != null && " + N + "KXCL.value.length==0", ReplaceAll(kRequiredField, "%s", FFriendlyName));
  }
  // Marked only after a post, so a value set by the application is never shown as a mistake.
  if (FPosted && !Valid()) Tag->AddStringParam("aria-invalid", "true");
  AddAccessibleCaption(*Tag);
  return Tag;
}

void TKXCustomDateEdit::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  TKXCustomControl::HookControlEvents(AContext, AEvents);
  // Only a field with an OnChange handler sends a submit when it changes.
  if (OnChange) AEvents.HookEvent("OnChange", SubmitClickScript(AContext, "", "", false));
}

TKXXMLTag* TKXCustomDateEdit::RenderAsyncContent(TKXComponent40Context& AContext) {
  // A callback's answer carries the text, bounds, read-only flag and invalid state, so the browser
  // can update the field in place.
  TKXXMLTag* Tag = NewAsyncTag(FKind == TKind::Date ? "KXDATEEDIT" : "KXTIMEEDIT");
  RenderAsyncPropertyAsString("Text", *Tag, false, FText);
  RenderAsyncPropertyAsString("Min", *Tag, false, MinText());
  RenderAsyncPropertyAsString("Max", *Tag, false, MaxText());
  RenderAsyncProperty("ReadOnly", *Tag, FReadOnly);
  RenderAsyncProperty("Invalid", *Tag, FPosted && !Valid());
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
