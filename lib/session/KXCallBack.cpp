#include "session/KXCallBack.h"

#include <algorithm>

#include "core/KXException.h"
#include "SkStrUtils.h"

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const char* const kChildBreak = "\r\n  ";   // what the tag layer writes before every nested tag

// A script holding markup characters would break the document as plain text: such a script goes
// in a CDATA section, split where it holds the section's own end.
std::string LiteralText(const std::string& AScript) {
  if (AScript.find_first_of("<&") == std::string::npos) return AScript;
  return "<![CDATA[" + ReplaceAll(AScript, "]]>", "]]]]><![CDATA[>") + "]]>";
}

}  // namespace

void TKXCallback::PerformCallBack(const TSkStringList& AParams) const {
  // The handler may free its own control, and with it this entry: it runs from a copy.
  const TKXCallBackHandler Handler = FHandler;
  TSkStringList Params = AParams;
  if (Handler) Handler(Params);
}

void TKXCallBacks::Register(const std::string& AName, TKXCallBackHandler AHandler, TKXComponent* ATarget) {
  auto Entry = std::make_unique<TKXCallback>(AName, FSession, std::move(AHandler), ATarget);
  for (auto& E : FEntries) {
    if (SameText(E->Name(), AName)) {
      E = std::move(Entry);
      return;
    }
  }
  FEntries.push_back(std::move(Entry));
}

const TKXCallback* TKXCallBacks::Find(const std::string& AName) const {
  for (const auto& E : FEntries)
    if (SameText(E->Name(), AName)) return E.get();
  return nullptr;
}

bool TKXCallBacks::RemoveTarget(TKXComponent* ATarget) {
  if (!ATarget) return false;
  const auto Gone = std::remove_if(FEntries.begin(), FEntries.end(), [ATarget](const auto& E) { return E->Target() == ATarget; });
  const bool Any = Gone != FEntries.end();
  FEntries.erase(Gone, FEntries.end());
  return Any;
}

void TKXCallBackResponse::Initialize() {
  FUpdates.clear();
  FScripts.clear();
  FSubmitURL.clear();
  FTrackNumber.clear();
  FLiveSeq.reset();
}

std::string TKXCallBackResponse::StreamResponse() const {
  std::string R = std::string(kDeclaration) + "<response>" + kChildBreak + "<update>";
  for (const std::string& U : FUpdates) R += U;
  R += std::string("</update>") + kChildBreak + "<execute>";
  for (const std::string& S : FScripts) R += kChildBreak + std::string("<literal>") + LiteralText(S) + "</literal>";
  R += "</execute>";
  if (!FSubmitURL.empty()) R += kChildBreak + std::string("<submit>") + FSubmitURL + "</submit>";
  if (!FTrackNumber.empty()) R += kChildBreak + std::string("<trackid>") + FTrackNumber + "</trackid>";
  if (FLiveSeq) R += kChildBreak + std::string("<live seq=\"") + std::to_string(*FLiveSeq) + "\"/>";
  return R + "</response>";
}

void TKXCallBackResponse::DoFullSubmit() { throw EKXException("Operation not implemented"); }
