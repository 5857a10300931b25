/*
 * Drives the application in-process as a browser would. Exchange runs each request through a fresh
 * dispatcher over the player's controller and registry, and keeps the answer as the last page.
 * OpenSession finds the new session by comparing registry snapshots taken before and after the
 * start address. SetValue queues fields in FPending, and Submit and CallBack send them with the
 * next post through FormFields, which also reads the session's current track number for the
 * address. Each step increments FStep and checks the active form's class under the session's lock.
 */
#include "KXScriptPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "forms/KXBaseForm.h"
#include "server/KXServer.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "server/KXSessionPersistence.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "session/KXSessionStore.h"
#include "KXTestWebRequest.h"
#include "SkCodec.h"
#include "SkStrUtils.h"

namespace {

const char kUserAgent[] = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// Both sides are encoded, so a value holding '&' or '=' cannot split the body into extra fields.
std::string Field(const std::string& AName, const std::string& AValue) {
  return HTTPEncode(AName) + "=" + HTTPEncode(AValue);
}

// The named references XML and HTML texts use here, and numbered ones below 256.
std::string DecodeEntities(std::string_view AText) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
  std::string Out;
  for (size_t I = 0; I < AText.size(); ++I) {
    bool Done = false;
    if (AText[I] == '&') {
      for (const auto& [Entity, Char] : kNamed)
        if (AText.substr(I, Entity.size()) == Entity) {
          Out += Char;
          I += Entity.size() - 1;
          Done = true;
          break;
        }
      const size_t End = AText.find(';', I);
      if (!Done && AText.substr(I, 2) == "&#" && End != std::string_view::npos && End - I < 8) {
        Out += static_cast<char>(std::stoi(std::string(AText.substr(I + 2, End - I - 2))));
        I = End;
        Done = true;
      }
    }
    // An '&' that starts no reference is copied as it is.
    if (!Done) Out += AText[I];
  }
  return Out;
}

// The text of <AName> inside the answer's element of AControl, CDATA unwrapped, entities not decoded.
// Tag names are written in lower case.
std::optional<std::string> AnswerTag(const std::string& AAnswer, const std::string& AControl, const std::string& AName) {
  const std::string Tag = LowerCase(AName);
  // The control's id is searched upper-cased and the tag lower-cased, so "KXEdit2" and "Text" look
  // for <control id="KXEDIT2" and <text>.
  const size_t Start = AAnswer.find("<control id=\"" + UpperCase(AControl) + "\"");
  if (Start == std::string::npos) return std::nullopt;
  // The search stays within this control's element, up to its </control> or, when that is missing,
  // up to the end of the answer, so a later control's tag is never taken.
  const size_t End = AAnswer.find("</control>", Start);
  const std::string_view Element(AAnswer.data() + Start, (End == std::string::npos ? AAnswer.size() : End) - Start);
  const size_t Open = Element.find("<" + Tag + ">");
  if (Open == std::string_view::npos) return std::nullopt;
  // From skips "<", the tag and ">": for "caption" that is 7 + 2 = 9 characters.
  const size_t From = Open + Tag.size() + 2, Close = Element.find("</" + Tag + ">", From);
  if (Close == std::string_view::npos) return std::nullopt;
  std::string_view Text = Element.substr(From, Close - From);
  // 12 is the 9 characters of the CDATA opening plus the 3 of its closing; shorter text is
  // returned whole.
  if (Text.substr(0, 9) == "<![CDATA[" && Text.size() >= 12) return std::string(Text.substr(9, Text.size() - 12));
  return std::string(Text);
}

}  // namespace

// The caption tag wins when present. Line breaks are replaced before the entities are decoded, so
// text that showed an escaped "&lt;br&gt;" ends as a literal "<br>" rather than a line break.
std::optional<std::string> TKXScriptPlayer::AnswerCaption(const std::string& AControl) const {
  if (auto Caption = AnswerTag(FLastPage, AControl, "caption")) return DecodeEntities(*Caption);
  // a label's text goes as the markup it shows: its line breaks as <br>, its characters escaped
  auto Markup = AnswerTag(FLastPage, AControl, "innerhtml");
  if (!Markup) return std::nullopt;
  std::string Text = ReplaceAll(ReplaceAll(*Markup, "<br>", "\n"), "<BR>", "\n");
  return DecodeEntities(Text);
}

// AProperty is the tag's name, lower-cased by AnswerTag, so "Checked" finds <checked>.
std::optional<std::string> TKXScriptPlayer::AnswerValue(const std::string& AControl, const std::string& AProperty) const {
  auto Value = AnswerTag(FLastPage, AControl, AProperty);
  if (!Value) return std::nullopt;
  return DecodeEntities(*Value);
}

TKXScriptPlayer::TKXScriptPlayer(const std::string& APortIni) {
  // The file is written before Start, so the controller created there finds it.
  if (!APortIni.empty()) std::ofstream(FFolder.Path() + "/port.ini") << APortIni;
  Start();
}

// Left alone, the members would be destroyed in reverse declaration order, which puts the
// controller before the registry. FEnvironment and FFolder are still destroyed afterwards, in that
// order.
TKXScriptPlayer::~TKXScriptPlayer() {
  FRegistry.reset();   // the sessions end while their controller is still there
  FController.reset();
}

// The environment comes first, because it creates the controller. A relative store such as
// "sessions" is joined to the application folder. An empty store leaves the registry without
// persistence, so Restart loses the session.
void TKXScriptPlayer::Start() {
  FEnvironment = std::make_unique<TKXServerEnvironment>(FFolder.Path());
  FRegistry = std::make_unique<TKXSessions>();
  FController.reset(FEnvironment->CreateController());
  const std::string& Store = FController->SessionStore();
  if (!Store.empty()) {
    const std::string Folder = Store.starts_with("/") ? Store : FEnvironment->Folders().Application + Store;
    FRegistry->SetPersistence(
        TKXSessionPersistence::ForController(*FController, std::make_unique<TKXFolderSessionStore>(Folder)));
  }
}

// Destroys in the reverse of Start's creation order, registry first. FFolder, FSessionID and
// FPending are kept, so the next step looks up the same ID over the same folder.
void TKXScriptPlayer::Restart() {
  FRegistry.reset();
  FController.reset();
  FEnvironment.reset();
  Start();
}

// A new TKXServer is built for each request over the long-lived controller and registry. Every
// answer, error pages included, replaces FLastPage.
std::string TKXScriptPlayer::Exchange(const std::string& AMethod, const std::string& APath, const std::string& ABody,
                                      const std::string& AQuery, const std::string& AContentType) {
  TKXTestWebRequest Request(AMethod, APath, AQuery);
  Request.SetHeader("User-Agent", kUserAgent);
  if (!ABody.empty()) {
    Request.SetFormBody(ABody);
    // Without a body, neither a form body nor a content type is set, whatever AContentType holds.
    if (!AContentType.empty()) Request.SetContentType(AContentType);
  }
  TKXTestWebResponse Response(Request);
  TKXServer Server(*FController, *FRegistry);
  DispatchWebRequest(Server, Request, Response);
  FLastPage = Response.SentBody();
  return FLastPage;
}

template <class F> bool TKXScriptPlayer::WithSession(F&& AWith) {
  if (FSessionID.empty()) return false;
  // The session stays locked while AWith runs and is released when S goes out of scope.
  const TKXSessionHandle S = FRegistry->LookupAndLock(FSessionID);
  if (!S) return false;
  AWith(*S.Get());
  return true;
}

void TKXScriptPlayer::OpenSession() {
  const std::vector<TKXSessionRef> Before = FRegistry->Snapshot();
  const std::string Page = Exchange("GET", "/", "");
  // A session is new when it is absent from Before; if several appear, the last one found gives
  // the ID.
  for (const TKXSessionRef& S : FRegistry->Snapshot())
    if (std::find(Before.begin(), Before.end(), S) == Before.end()) FSessionID = S->AppID();
  // On failure, the assertion returns from OpenSession, so no size post follows.
  ASSERT_FALSE(FSessionID.empty()) << "the start address made no session:\n" << Page;
  // The first page measures the browser's window and posts the size; its answer is the main form.
  if (Page.find("KX_width") != std::string::npos)
    Exchange("POST", "/EXEC/0/" + FSessionID,
             "KX_width=1024&KX_height=768&KX_SessionID_=" + FSessionID + "&KX_TrackID_=0");
  // This is checked after the size post, whose answer is meant to show the main form.
  EXPECT_FALSE(ActiveFormClass().empty()) << "the new session shows no form:\n" << FLastPage;
}

std::string TKXScriptPlayer::ActiveFormClass() {
  std::string Class;
  WithSession([&](TKXApplication& S) {
    // Empty when the session exists but shows no form.
    if (TKXBaseForm* F = S.ActiveForm()) Class = static_cast<TKXComponent*>(F)->ClassName();
  });
  return Class;
}

void TKXScriptPlayer::SetValue(const std::string& AFormClass, const std::string& AField, const std::string& AValue) {
  ++FStep;
  // A failed check does not stop the value from being queued.
  EXPECT_EQ(ActiveFormClass(), AFormClass) << "step " << FStep << ": the value of " << AField
                                           << " was recorded on another form";
  // The value waits for the next Submit or CallBack. Upload leaves it queued, and CloseSession
  // drops it.
  FPending.emplace_back(AField, AValue);
}

bool TKXScriptPlayer::FormFields(const std::string& AFormClass, const std::string& AControl, std::string& ABody,
                                 std::string& ATrack) {
  std::string FormName;
  const bool Live = WithSession([&](TKXApplication& S) {
    // The form name and the track are read under one lock; the class check after it takes the lock
    // again.
    if (TKXBaseForm* F = S.ActiveForm()) FormName = static_cast<TKXComponent*>(F)->Name();
    ATrack = std::to_string(S.TrackID());
  });
  if (!Live) return false;
  EXPECT_EQ(ActiveFormClass(), AFormClass) << "step " << FStep << ": " << AControl << " was recorded on another form";
  // KX_FormName is the live form's name, while KX_FormClass is the recorded class, e.g.
  // "KX_FormName=KXForm1&KX_FormClass=TKXForm1&KX_SessionID_=…&KX_TrackID_=3".
  ABody = Field("KX_FormName", FormName) + "&" + Field("KX_FormClass", AFormClass) + "&" + Field("KX_SessionID_", FSessionID) +
          "&" + Field("KX_TrackID_", ATrack);
  for (const auto& [Name, Value] : FPending) ABody += "&" + Field(Name, Value);
  // Clearing sends each queued value with exactly one post; a field set twice is posted twice, in
  // the order set.
  FPending.clear();
  return true;
}

void TKXScriptPlayer::Submit(const std::string& AFormClass, const std::string& AControl, const std::string& AParam,
                             std::optional<std::string> AReached) {
  ++FStep;
  std::string Body, Track;
  // An ended session stops the step here, before any post.
  ASSERT_TRUE(FormFields(AFormClass, AControl, Body, Track))
      << "step " << FStep << ": the session has ended before " << AControl << " was submitted";
  Body += "&" + Field("KX_Action", AControl) + "&" + Field("KX_ActionParam", AParam);
  // The track read in FormFields goes into the address, e.g. /EXEC/3/<session id>.
  Exchange("POST", "/EXEC/" + Track + "/" + FSessionID, Body);
  if (AReached) {
    // When the session has ended, ActiveFormClass is empty, so AReached "" expects that the
    // session has ended.
    EXPECT_EQ(ActiveFormClass(), *AReached) << "step " << FStep << ": submitting " << AControl << " on " << AFormClass
                                            << " reached another form than it did when recorded";
  }
}

void TKXScriptPlayer::CallBack(const std::string& AFormClass, const std::string& AControl, const std::string& AEvent,
                               std::optional<std::string> AReached, const std::string& AQuery) {
  ++FStep;
  std::string Body, Track;
  ASSERT_TRUE(FormFields(AFormClass, AControl, Body, Track))
      << "step " << FStep << ": the session has ended before " << AControl << " called back";
  // The page posts the event in the address and the form's fields (the sender as the action) in
  // the body; the server reads both.
  const std::string Query = Field("callback", AControl + "." + AEvent) + (AQuery.empty() ? "" : "&" + AQuery);
  Body += "&" + Field("KX_Action", AControl) + "&" + Field("KX_ActionParam", "") + "&" + Query;
  Exchange("POST", "/callback/" + Track + "/" + FSessionID, Body, Query);
  // rfind with position 0 only matches at the start, so the answer must begin with the XML
  // declaration.
  EXPECT_EQ(FLastPage.rfind("<?xml", 0), 0u) << "step " << FStep << ": " << AControl << "." << AEvent
                                             << " was not answered as a callback:\n" << FLastPage;
  // Without AReached, the form must not change.
  EXPECT_EQ(ActiveFormClass(), AReached ? *AReached : AFormClass)
      << "step " << FStep << ": " << AControl << "." << AEvent << " reached another form";
}

void TKXScriptPlayer::Upload(const std::string& AFormClass, const std::string& AControl, const std::string& AFileName,
                             const std::string& AContent, const std::string& AClicked) {
  ++FStep;
  std::string Track;
  // Uploads use no FormFields, so the queued values are not sent here.
  ASSERT_TRUE(WithSession([&](TKXApplication& S) { Track = std::to_string(S.TrackID()); }))
      << "step " << FStep << ": the session has ended before " << AControl << " uploaded";
  EXPECT_EQ(ActiveFormClass(), AFormClass) << "step " << FStep << ": " << AControl << " was recorded on another form";
  const std::string Boundary = "----KXPlayerBoundary";
  // The file part is named after the control. An empty AFileName still gives a part, with
  // filename="".
  std::string Body = "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + AControl + "\"; filename=\"" +
                     AFileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + AContent + "\r\n";
  for (const auto& [Name, Value] : {std::pair<std::string, std::string>{"KX_ActionParam", AControl},
                                    {"KX_MainPageSubmitControl", AClicked},
                                    {"KX_MainPageSubmitControlParam", ""}})
    Body += "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value + "\r\n";
  Body += "--" + Boundary + "--\r\n";
  Exchange("POST", "/upload/" + Track + "/" + FSessionID, Body, "", "multipart/form-data; boundary=" + Boundary);
  // The page's post is expected to follow only after this go-ahead naming the clicked control.
  EXPECT_NE(FLastPage.find("SubmitNextFile('" + AClicked + "'"), std::string::npos)
      << "step " << FStep << ": the upload was not answered with the go-ahead for the page:\n" << FLastPage;
}

void TKXScriptPlayer::CloseSession() {
  // With the ID cleared, later WithSession calls return false and ActiveFormClass is empty.
  if (!FSessionID.empty()) FRegistry->Terminate(FSessionID);
  FSessionID.clear();
  FPending.clear();
}
