#pragma once
// What a request of a locked session does once the dispatcher has found it: the post goes to the
// active form (or, from an out-of-date page, is ignored), then the answer is chosen: the page of
// the form now active, a redirect, a termination page or a page that continues a submit.
#include "session/KXLiveUpdates.h"
#include "SkStringList.h"

class TKXApplication;
class TWebResponse;

// Runs one bound request; the command is the dispatcher's.
void KXExecuteSession(TKXApplication* ASession, unsigned ATrackID, int ACommand, TSkStringList& AParams);
// Applies a post to the active form and moves the track id on when the handlers sent nothing.
void KXExecuteActiveForm(TKXApplication* ASession, TSkStringList& AParams);
// The page of a terminated session: a redirect, the terminate message, or nothing.
void KXTerminateApplication(TKXApplication* ASession, TWebResponse* AResponse);
// Fixes the address the next page posts to and checks the form may be shown on this connection.
void KXPrepareActiveForm(TKXApplication* ASession);
// Runs posted work on the held session, noting when it showed another form; a failure goes to
// the controller's OnException, else to the log.
void KXRunLiveWork(TKXApplication* ASession, const TKXSessionWork& AWork);
// What changed on the held session's page since it was last rendered or answered, as the next
// numbered live answer (kept until the page acknowledges it); empty when nothing did.
std::string KXRenderLiveChanges(TKXApplication* ASession);
