/*
 * Keeps the main form class set for each client type on one server and creates a session's first
 * form from it. When a client type has no entry here, the class registered with TKXAppForm is
 * used. Lookups take a shared lock and setting takes an exclusive one.
 */
#include "forms/KXMainForms.h"

#include <mutex>

#include "forms/KXAppForm.h"
#include "forms/KXShowMessage.h"
#include "session/KXApplication.h"

void TKXMainForms::SetMainFormClass(const TKXClassInfo* AClass, TKXClientType AClient) {
  std::unique_lock Guard(FLock);
  FClasses[AClient] = AClass;
}

const TKXClassInfo* TKXMainForms::MainFormClass(TKXClientType AClient) const {
  {
    std::shared_lock Guard(FLock);
    // A nullptr stored for a client type is found here and returned, so that type does not fall
    // back to the program's class.
    if (const auto It = FClasses.find(AClient); It != FClasses.end()) return It->second;
  }
  return TKXAppForm::MainFormClass(AClient);
}

TKXAppForm* TKXMainForms::CreateAppForm(TKXApplication& ASession) const {
  return TKXAppForm::CreateOfClass(MainFormClass(ASession.ClientType()), &ASession);
}

IKXSessionForm* TKXMainForms::CreateMainForm(TKXApplication& ASession) { return CreateAppForm(ASession); }

void TKXMainForms::ShowMessageForm(TKXApplication& ASession, const std::string& AMsg, const std::string& ATemplate,
                                   TKXShowMessageType AType) {
  TKXShowMessage::ShowMessageFor(&ASession, AMsg, ATemplate, AType);
}
