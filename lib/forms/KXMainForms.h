#pragma once
// The main form classes of one server, by client type: the form every new session starts with.
// A server environment owns one and hands it to each session as the session's form factory.
// A client type this server does not set gets the program's class (TKXAppForm::SetAsMainForm).
#include <map>
#include <shared_mutex>
#include <string>

#include "core/KXGlobal.h"
#include "session/KXSessionForm.h"

class TKXAppForm;
class TKXClassInfo;

class TKXMainForms : public IKXFormFactory {
public:
  // Nil: this server has no main form for that client type (the program's is not used either).
  void SetMainFormClass(const TKXClassInfo* AClass, TKXClientType AClient = ctHTML40);
  template <class T>
  void SetMainForm(TKXClientType AClient = ctHTML40) {
    SetMainFormClass(&T::StaticClassInfo(), AClient);
  }
  const TKXClassInfo* MainFormClass(TKXClientType AClient = ctHTML40) const;
  // A new instance of the main form for the session's client type, owned by the session; nullptr
  // when there is none.
  TKXAppForm* CreateAppForm(TKXApplication& ASession) const;

  IKXSessionForm* CreateMainForm(TKXApplication& ASession) override;
  void ShowMessageForm(TKXApplication& ASession, const std::string& AMsg, const std::string& ATemplate,
                       TKXShowMessageType AType) override;

private:
  mutable std::shared_mutex FLock;   // guards FClasses: set while the server is put together, shared after
  std::map<TKXClientType, const TKXClassInfo*> FClasses;
};
