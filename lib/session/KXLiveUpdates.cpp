#include "session/KXLiveUpdates.h"

#include "SkHTTPInfo.h"

namespace {
const char* const kXMLDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
}  // namespace

const char* const kKXLiveContentType = "text/xml; charset=UTF-8";

std::string KXLiveEmptyAnswer() { return std::string(kXMLDeclaration) + "<response><live/></response>"; }

std::string KXLiveReplacedAnswer() {
  return std::string(kXMLDeclaration) + "<response><live replaced=\"yes\"/></response>";
}

TSkAnswerFill KXLiveFill(std::string ADocument) {
  return [Document = std::move(ADocument)](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& AResponse) {
    AResponse.SetContentType(kKXLiveContentType);
    AResponse.CustomHeaders().SetValue("Cache-Control", "no-cache, no-store");
    AResponse.SetContentText(Document);
  };
}

void TKXSessionPoster::Post(std::function<void()> AWork) const {
  Post(TKXSessionWork([Work = std::move(AWork)](TKXApplication&) { Work(); }));
}

void TKXSessionPoster::Post(TKXSessionWork AWork) const {
  if (FHub) FHub->Post(FSessionID, std::move(AWork));
}

TKXLiveState::~TKXLiveState() { Answer(KXLiveEmptyAnswer()); }

void TKXLiveState::Wait(std::shared_ptr<TSkParkedRequest> AWaiting) {
  // Two requests of one page never wait at once: the page asks again only after its last one
  // ended. The one replaced is another page's (a second window on the session): it stops.
  if (FWaiting) FWaiting->Complete(KXLiveFill(KXLiveReplacedAnswer()));
  FWaiting = std::move(AWaiting);
}

bool TKXLiveState::Answer(const std::string& ADocument) {
  if (!FWaiting) return false;
  const bool Answered = FWaiting->Complete(KXLiveFill(ADocument));
  FWaiting.reset();
  return Answered;
}

void TKXLiveState::PageRendered() {
  Unacknowledged.reset();
  ChangesPending = false;
  FormChanged = false;
  FormChangedFromPartial = false;
}
