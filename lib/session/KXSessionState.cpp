/*
 * Turns a live session into text and back again. Capture reads a locked session into a
 * TKXSessionState, and Encode writes that state as a header line followed by length-prefixed
 * records. Decode parses such text and raises EKXSessionStateError at the first malformed record.
 * Restore builds a new session from the state while holding its lock. RestoreForms matches each
 * stored form to one the session already holds, or creates it, then loads the descriptions, then
 * the application state, and finally rebuilds the stack of shown forms.
 */
#include "session/KXSessionState.h"

#include <charconv>
#include <unordered_set>

#include "core/KXClasses.h"
#include "core/KXComponent.h"
#include "core/KXDescriptionReader.h"
#include "core/KXDescriptionWriter.h"
#include "session/KXApplication.h"
#include "session/KXServerControllerIntf.h"
#include "SkStrUtils.h"

namespace {

// The header line is this text followed by the version number, for example "KXSESSION 1\n".
constexpr std::string_view kMagic = "KXSESSION ";
// Any key longer than 32 bytes, or any length field with more than 10 digits, is treated as
// corruption rather than read.
constexpr size_t kMaxKeyLength = 32;
constexpr size_t kMaxLengthDigits = 10;

void Put(std::string& AOut, std::string_view AKey, std::string_view AValue) {
  AOut += AKey;
  AOut += ' ';
  AOut += std::to_string(AValue.size());
  AOut += '\n';
  AOut += AValue;
  AOut += '\n';
}

// to_chars with no format gives the shortest text that reads back to the same double, so Created
// and LastAccess survive a round trip exactly.
std::string FloatText(double AValue) {
  char Buf[64];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, AValue);
  return std::string(Buf, R.ptr);
}

[[noreturn]] void Corrupt(const std::string& AWhy) { throw EKXSessionStateError("Unreadable session state: " + AWhy); }

int64_t Number(std::string_view AKey, std::string_view AValue) {
  int64_t V = 0;
  if (!TryStrToInt64(AValue, V)) Corrupt("\"" + std::string(AKey) + "\" is not a number");
  return V;
}

// The whole value must be consumed. For "1.5x", 1.5 parses but ptr stops short of the end, so the
// value is refused.
double Float(std::string_view AKey, std::string_view AValue) {
  double V = 0;
  const auto R = std::from_chars(AValue.data(), AValue.data() + AValue.size(), V);
  if (R.ec != std::errc() || R.ptr != AValue.data() + AValue.size()) Corrupt("\"" + std::string(AKey) + "\" is not a number");
  return V;
}

// Reads "<key> <length>\n<bytes>\n" records one after the other.
class TRecords {
public:
  explicit TRecords(std::string_view AData) : FRest(AData) {}

  // Returns false only at the exact end of the data; anything else must be a complete record or it
  // raises. Example: for rest "w 2\nab\n", Space=1, Eol=3, Length=2, the 3 bytes after Eol are
  // enough (value plus LF), End=6 holds '\n', the key is "w", the value is "ab", and all 7 bytes
  // are consumed.
  bool Next(std::string_view& AKey, std::string_view& AValue) {
    if (FRest.empty()) return false;
    const size_t Space = FRest.find(' ');
    if (Space == std::string_view::npos || Space == 0 || Space > kMaxKeyLength) Corrupt("a record has no key");
    const size_t Eol = FRest.find('\n', Space);
    if (Eol == std::string_view::npos || Eol - Space - 1 > kMaxLengthDigits) Corrupt("a record has no length");
    const int64_t Length = Number("length", FRest.substr(Space + 1, Eol - Space - 1));
    // Length + 1 counts the value and its closing LF. Checking it against the bytes left after the
    // length line also keeps FRest[End] below in range.
    if (Length < 0 || static_cast<uint64_t>(Length) + 1 > FRest.size() - Eol - 1) Corrupt("the state is cut short");
    const size_t End = Eol + 1 + static_cast<size_t>(Length);
    if (FRest[End] != '\n') Corrupt("a record runs past its length");
    AKey = FRest.substr(0, Space);
    AValue = FRest.substr(Eol + 1, static_cast<size_t>(Length));
    FRest.remove_prefix(End + 1);
    return true;
  }

private:
  std::string_view FRest;
};

}  // namespace

// Reaches the session's identity and shown-form stack, which only a restore may set.
class TKXSessionStateAccess {
public:
  // Copies the stored identity straight into the session's fields. An empty TaggedName is how
  // Capture records a tag equal to the id, so here the id is put back.
  static TKXApplication* Make(IKXServerController& AController, const TKXSessionState& AState) {
    auto* S = new TKXApplication(AController, AState.AppID);
    S->FAppURLBase = AState.URLBase;
    S->FAuthUser = AState.AuthUser;
    S->FAuthPassword = AState.AuthPassword;
    S->FIP = AState.IP;
    S->FReferringURL = AState.ReferringURL;
    S->FTaggedSessionName = AState.TaggedName.empty() ? AState.AppID : AState.TaggedName;
    S->FBrowser = static_cast<TKXBrowser>(AState.Browser);
    S->FBrowserSubType = static_cast<TKXBrowserSubtype>(AState.BrowserSubType);
    S->FClientType = static_cast<TKXClientType>(AState.ClientType);
    S->FTrackID = AState.TrackID;
    S->FSessionTimeOut = AState.TimeOut;
    S->FSessionTimeStamp = AState.Created;
    S->FFormWidth = AState.FormWidth;
    S->FFormHeight = AState.FormHeight;
    S->FLastAccess = AState.LastAccess;
    for (const std::string& P : AState.RunParams) S->FRunParams.Add(P);
    return S;
  }
  static const std::vector<IKXSessionForm*>& Shown(const TKXApplication& ASession) { return ASession.FActiveForms; }
};

// Fields are written in a fixed order. Each formstate record follows its own form record because
// Decode attaches a formstate to the last form read. "shown" comes last, so text cut at a record
// boundary lacks it and Decode refuses it.
std::string TKXSessionState::Encode() const {
  std::string Out = std::string(kMagic) + std::to_string(kVersion) + "\n";
  Put(Out, "id", AppID);
  Put(Out, "urlbase", URLBase);
  Put(Out, "user", AuthUser);
  Put(Out, "password", AuthPassword);
  Put(Out, "ip", IP);
  Put(Out, "referer", ReferringURL);
  Put(Out, "tag", TaggedName);
  Put(Out, "browser", std::to_string(Browser));
  Put(Out, "subtype", std::to_string(BrowserSubType));
  Put(Out, "client", std::to_string(ClientType));
  Put(Out, "track", std::to_string(TrackID));
  Put(Out, "timeout", std::to_string(TimeOut));
  Put(Out, "created", FloatText(Created));
  Put(Out, "access", FloatText(LastAccess));
  Put(Out, "width", std::to_string(FormWidth));
  Put(Out, "height", std::to_string(FormHeight));
  for (const std::string& P : RunParams) Put(Out, "param", P);
  for (const TForm& F : Forms) {
    // Packs the owner flag, class name and description into one value, for example "s TMainForm\n"
    // followed by the description. 's' marks a form the session owns, 'd' a data module it
    // adopted.
    Put(Out, "form", (F.OwnedBySession ? "s " : "d ") + F.ClassName + "\n" + F.Description);
    if (F.HasAppState) Put(Out, "formstate", F.AppState);
  }
  std::string Shown;
  // Positions are joined by single spaces, so {0, 2} gives "0 2". An empty stack gives an empty
  // value, which still counts as a shown record.
  for (int I : ActiveForms) Shown += (Shown.empty() ? "" : " ") + std::to_string(I);
  Put(Out, "shown", Shown);
  return Out;
}

// Unknown keys fall through every branch and are skipped. A repeated scalar key overwrites the
// earlier value, while repeated param, form and shown records append.
TKXSessionState TKXSessionState::Decode(std::string_view AData) {
  if (AData.substr(0, kMagic.size()) != kMagic) Corrupt("not a session state");
  const size_t Eol = AData.find('\n');
  if (Eol == std::string_view::npos || Eol - kMagic.size() > kMaxLengthDigits) Corrupt("no version");
  const int64_t Version = Number("version", AData.substr(kMagic.size(), Eol - kMagic.size()));
  if (Version < 1 || Version > kVersion)
    throw EKXSessionStateError("Unreadable session state: version " + std::to_string(Version) +
                               " (this program reads 1 to " + std::to_string(kVersion) + ")");
  TKXSessionState S;
  std::string_view Key, Value;
  TRecords Records(AData.substr(Eol + 1));
  bool Shown = false;
  while (Records.Next(Key, Value)) {
    if (Key == "id") S.AppID = Value;
    else if (Key == "urlbase") S.URLBase = Value;
    else if (Key == "user") S.AuthUser = Value;
    else if (Key == "password") S.AuthPassword = Value;
    else if (Key == "ip") S.IP = Value;
    else if (Key == "referer") S.ReferringURL = Value;
    else if (Key == "tag") S.TaggedName = Value;
    else if (Key == "browser") S.Browser = static_cast<int>(Number(Key, Value));
    else if (Key == "subtype") S.BrowserSubType = static_cast<int>(Number(Key, Value));
    else if (Key == "client") S.ClientType = static_cast<int>(Number(Key, Value));
    else if (Key == "track") S.TrackID = static_cast<uint32_t>(Number(Key, Value));
    else if (Key == "timeout") S.TimeOut = static_cast<int>(Number(Key, Value));
    else if (Key == "created") S.Created = Float(Key, Value);
    else if (Key == "access") S.LastAccess = Float(Key, Value);
    else if (Key == "width") S.FormWidth = static_cast<int>(Number(Key, Value));
    else if (Key == "height") S.FormHeight = static_cast<int>(Number(Key, Value));
    else if (Key == "param") S.RunParams.emplace_back(Value);
    else if (Key == "form") {
      const size_t Nl = Value.find('\n');
      // Needs the flag, a space, at least one more byte, and an LF ending the class name. The
      // class name runs from index 2 up to that LF, and the description is everything after it,
      // possibly empty.
      if (Value.size() < 3 || Value[1] != ' ' || (Value[0] != 's' && Value[0] != 'd') || Nl == std::string_view::npos)
        Corrupt("a form record has no class");
      S.Forms.push_back({std::string(Value.substr(2, Nl - 2)), Value[0] == 's', std::string(Value.substr(Nl + 1)), false, {}});
    } else if (Key == "formstate") {
      if (S.Forms.empty()) Corrupt("application state before any form");
      S.Forms.back().HasAppState = true;
      S.Forms.back().AppState = Value;
    } else if (Key == "shown") {
      Shown = true;
      for (const std::string& Item : SplitString(std::string(Value), ' ')) {
        if (Item.empty()) continue;
        const int64_t I = Number(Key, Item);
        // Positions are checked against the forms read so far, so a shown record that comes before
        // the forms it names is refused.
        if (I < 0 || static_cast<size_t>(I) >= S.Forms.size()) Corrupt("a shown form is not among the forms");
        S.ActiveForms.push_back(static_cast<int>(I));
      }
    }
  }
  // the last record: a state cut at a record boundary misses it
  if (S.AppID.empty() || !Shown) Corrupt("the state is incomplete");
  return S;
}

TKXSessionState TKXSessionState::Capture(TKXApplication& ASession) {
  TKXSessionState S;
  S.AppID = ASession.AppID();
  S.URLBase = ASession.AppURLBase();
  S.AuthUser = ASession.AuthUser();
  S.AuthPassword = ASession.AuthPassword();
  S.IP = ASession.IP();
  S.ReferringURL = ASession.ReferringURL();
  // A tag equal to the id is stored as empty text, which Make reverses on restore.
  S.TaggedName = ASession.TaggedSessionName() == ASession.AppID() ? std::string() : ASession.TaggedSessionName();
  S.Browser = ASession.Browser();
  S.BrowserSubType = ASession.BrowserSubType();
  S.ClientType = ASession.ClientType();
  S.TrackID = ASession.TrackID();
  S.TimeOut = ASession.SessionTimeOut();
  S.Created = ASession.SessionTimeStamp();
  S.LastAccess = ASession.LastAccess();
  S.FormWidth = ASession.FormWidth();
  S.FormHeight = ASession.FormHeight();
  S.RunParams = ASession.RunParams().Lines();
  const std::vector<TKXComponent*>& Forms = ASession.Forms();
  for (TKXComponent* C : Forms) {
    TForm F{C->ClassName(), C->Owner() == &ASession, KXWriteDescription(*C), false, {}};
    if (auto* Data = dynamic_cast<IKXSessionStateData*>(C)) {
      F.HasAppState = true;
      F.AppState = Data->SaveSessionState();
    }
    S.Forms.push_back(std::move(F));
  }
  // Maps each shown form to its position in Forms by comparing IKXSessionForm pointers. A shown
  // form that is not among Forms is dropped from the stack.
  for (IKXSessionForm* Shown : TKXSessionStateAccess::Shown(ASession))
    for (size_t I = 0; I < Forms.size(); ++I)
      if (dynamic_cast<IKXSessionForm*>(Forms[I]) == Shown) S.ActiveForms.push_back(static_cast<int>(I));
  return S;
}

// The scope makes the new session current before it is locked, so the hook and the form
// constructors see it. On failure the session is unlocked and destroyed while still current, and
// the exception propagates to the caller.
std::unique_ptr<TKXApplication> TKXSessionState::Restore(IKXServerController& AController,
                                                         const std::function<void(TKXApplication*)>& ABeforeForms) const {
  std::unique_ptr<TKXApplication> Session(TKXSessionStateAccess::Make(AController, *this));
  TKXCurrentSessionScope Scope(Session.get());
  Session->Lock();
  try {
    if (ABeforeForms) ABeforeForms(Session.get());
    RestoreForms(*Session);
  } catch (...) {
    Session->Unlock();
    Session.reset();   // while it is current: its forms reach back to it as they go
    throw;
  }
  Session->Unlock();
  return Session;
}

void TKXSessionState::RestoreForms(TKXApplication& ASession) const {
  // Each stored form is the first of its class the session holds and no earlier entry took:
  // forms made by another form's OnCreate, or by the new-session hook, are there already.
  std::vector<TKXComponent*> Made(Forms.size(), nullptr);
  std::unordered_set<TKXComponent*> Taken;
  for (size_t I = 0; I < Forms.size(); ++I) {
    const TForm& F = Forms[I];
    for (TKXComponent* C : ASession.Forms())
      if (!Taken.count(C) && SameText(C->ClassName(), F.ClassName)) {
        Made[I] = C;
        break;
      }
    // Only session-owned forms are created here. A class that is not registered, or cannot be
    // created, fails the whole restore.
    if (!Made[I] && F.OwnedBySession) {
      const TKXClassInfo* Class = KXClassRegistry().FindClass(F.ClassName);
      if (!Class || !Class->CanCreate()) Corrupt("class " + F.ClassName + " is not known here");
      Made[I] = Class->Create(&ASession);
    }
    // a data module the session only adopted belongs to whoever made it: none made, none kept
    if (Made[I]) Taken.insert(Made[I]);
  }
  // what the forms' OnCreate made that the session had let go of by the time it was stored
  const std::vector<TKXComponent*> Now = ASession.Forms();
  // Iterates a copy, so the loop does not depend on how deleting a component affects the session's
  // own list.
  for (TKXComponent* C : Now)
    if (C->Owner() == &ASession && !Taken.count(C)) delete C;
  // Descriptions are read only once every stored form has been found or made, and before any
  // LoadSessionState runs, as IKXSessionStateData requires.
  for (size_t I = 0; I < Forms.size(); ++I)
    if (Made[I]) KXReadComponentText(*Made[I], Forms[I].Description);
  for (size_t I = 0; I < Forms.size(); ++I)
    if (Made[I] && Forms[I].HasAppState)
      if (auto* Data = dynamic_cast<IKXSessionStateData*>(Made[I])) Data->LoadSessionState(Forms[I].AppState);
  // Shows the forms bottom first, rebuilding the stack in its stored order. A position whose
  // component was not made, or is not a form, is skipped.
  for (int I : ActiveForms)
    if (auto* Form = dynamic_cast<IKXSessionForm*>(Made[static_cast<size_t>(I)])) ASession.SetActiveForm(Form);
}
