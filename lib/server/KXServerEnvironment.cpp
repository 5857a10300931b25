/*
 * Builds one server's environment with the multipart parser registered first, and makes
 * controllers for it, taking the factory set on this environment before the program-wide
 * controller class.
 */
#include "server/KXServerEnvironment.h"

#include "content/KXFileParser.h"
#include "core/KXException.h"
#include "server/KXServerControllerBase.h"

TKXServerEnvironment::TKXServerEnvironment(const std::string& AApplicationFolder) : TKXEnvironment(AApplicationFolder) {
  KXAddFileParser(FContentParsers, *this);
}

TKXServerEnvironment::~TKXServerEnvironment() = default;

TKXServerControllerBase* TKXServerEnvironment::CreateController() {
  const TControllerFactory& Factory =
      FControllerFactory ? FControllerFactory : TKXServerControllerBase::ServerControllerClass();
  // With neither factory set it raises instead of returning null, so a caller always gets a
  // controller or an exception.
  if (!Factory) throw EKXException("No server controller is defined.");
  return Factory(*this);
}
