#pragma once
// Forms bound to records: a binder copies a record's fields into controls (Show) and back (Take),
// checking each field's text on the way back. A field's message shows in the label placed beside
// its control, and every message in the summary label; a record takes the values only when all
// fields pass, so a refused form never half-changes it.
//
//   TKXRecordBinder<TTask> Binder;
//   Binder.Field("Title", KXTitle, &TTask::Title).Required().Length(1, 200).Message(KXTitleError);
//   Binder.Field("Estimate", KXEstimate, [](const TTask& T) { return std::to_string(T.Hours); },
//                [](TTask& T, const std::string& V) { T.Hours = std::stoi(V); }).Number().Range(0, 99);
//   Binder.Summary(KXErrors);
//   Binder.Show(Task);   ...   if (Binder.Take(Task)) Store.Update(Task);
//
// Texts are taken as the visitor typed them, trimmed of blanks at both ends.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TKXCustomControl;
class TKXLabel;

// One field: its caption in messages, its control, its rules and where its message shows.
class TKXBoundField {
public:
  TKXBoundField(std::string ACaption, TKXCustomControl* AControl) : FCaption(std::move(ACaption)), FControl(AControl) {}

  TKXBoundField& Required();
  TKXBoundField& Number();
  TKXBoundField& Range(double AMin, double AMax);   // implies Number
  TKXBoundField& Length(size_t AMin, size_t AMax);   // characters, not bytes
  TKXBoundField& Pattern(const std::string& ARegex, std::string AMessage);
  // AMessage returns the message for a text it refuses, or empty.
  TKXBoundField& Custom(std::function<std::string(const std::string&)> ACheck);
  TKXBoundField& Message(TKXLabel* ALabel);

  // The message for AText, or empty when it passes. An empty text that is not Required passes
  // every other rule.
  std::string Check(const std::string& AText) const;

  // The control's text, and setting it; what the binder copies between control and record.
  std::string ControlText() const;
  void SetControlText(const std::string& AText);
  const std::string& Caption() const { return FCaption; }
  TKXLabel* MessageLabel() const { return FMessage; }

private:
  struct TPattern;
  std::string FCaption;
  TKXCustomControl* FControl;
  TKXLabel* FMessage = nullptr;
  bool FRequired = false, FNumber = false;
  std::optional<double> FMin, FMax;
  size_t FMinLength = 0, FMaxLength = 0;
  std::vector<std::shared_ptr<const TPattern>> FPatterns;
  std::vector<std::function<std::string(const std::string&)>> FCustom;
};

// The part of a binder that does not depend on the record type.
class TKXFieldBinder {
public:
  // Where every message shows, one line each; none: only beside the controls.
  void Summary(TKXLabel* ALabel) { FSummary = ALabel; }
  // The messages of the last Take, in field order.
  const std::vector<std::string>& Messages() const { return FMessages; }
  // Checks every field, shows the messages (and clears those of fields that pass); true when
  // all pass.
  bool Validate();

protected:
  TKXBoundField& Add(std::string ACaption, TKXCustomControl* AControl);
  void ClearMessages();
  std::vector<std::unique_ptr<TKXBoundField>> FFields;
  std::vector<std::string> FMessages;
  TKXLabel* FSummary = nullptr;
};

template <class TRecord>
class TKXRecordBinder : public TKXFieldBinder {
public:
  using TGet = std::function<std::string(const TRecord&)>;
  using TSet = std::function<void(TRecord&, const std::string&)>;

  TKXBoundField& Field(std::string ACaption, TKXCustomControl* AControl, TGet AGet, TSet ASet) {
    FAccess.push_back({std::move(AGet), std::move(ASet)});
    return Add(std::move(ACaption), AControl);
  }
  // A text member of the record.
  TKXBoundField& Field(std::string ACaption, TKXCustomControl* AControl, std::string TRecord::*AMember) {
    return Field(std::move(ACaption), AControl, [AMember](const TRecord& R) { return R.*AMember; },
                 [AMember](TRecord& R, const std::string& V) { R.*AMember = V; });
  }

  // The record's values into the controls; no messages.
  void Show(const TRecord& ARecord) {
    for (size_t I = 0; I < FFields.size(); ++I) FFields[I]->SetControlText(FAccess[I].Get(ARecord));
    ClearMessages();
  }
  // The controls' values into ARecord when every field passes; otherwise ARecord is untouched.
  bool Take(TRecord& ARecord) {
    if (!Validate()) return false;
    for (size_t I = 0; I < FFields.size(); ++I) FAccess[I].Set(ARecord, FFields[I]->ControlText());
    return true;
  }

private:
  struct TAccess {
    TGet Get;
    TSet Set;
  };
  std::vector<TAccess> FAccess;
};
