/*
 * Holds the script that finds the top window, and each thread's current session scope.
 */
#include "core/KXGlobal.h"

const char* const kKXTopFunction =
    "function KXTop(){ \r\n  if ((parent != self) && (parent != null) ) {\r\n    try {\r\n      return "
    "parent.KXTop();\r\n    } catch (e) {\r\n      return window;\r\n    }\r\n  } else {\r\n    return window;\r\n  "
    "}\r\n}\r\n";

namespace {

// One per thread, null until that thread sets it.
thread_local IKXSessionScope* GCurrentScope = nullptr;

}  // namespace

// Callers can restore the returned value when they leave.
IKXSessionScope* SetCurrentSessionScope(IKXSessionScope* AScope) {
  IKXSessionScope* Previous = GCurrentScope;
  GCurrentScope = AScope;
  return Previous;
}

IKXSessionScope* CurrentSessionScope() { return GCurrentScope; }

