// libFuzzer target for the stored-description reader, over a root class with a property of every
// kind. The first byte picks a chunk size: the reader must reach the same end (the same fault, or
// the same components) whether it gets the text whole or chunked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/KXDescriptionReader.h"
#include "KXTestClasses.h"

namespace {

std::string Outcome(std::string_view AText, size_t AStep) {
  TTestRoot Root(nullptr);
  TKXDescriptionReader Reader(Root);
  Reader.SetMaxDepth(8);
  Reader.SetMaxValueLength(4096);
  try {
    for (size_t I = 0; I < AText.size(); I += AStep) Reader.Feed(AText.substr(I, AStep));
    Reader.Finish();
    for (TKXComponent* C : Reader.LoadedComponents()) C->Loaded();
  } catch (const std::exception& E) {
    return std::string("!") + E.what();
  }
  return "ok " + std::to_string(Reader.LoadedComponents().size()) + " " + Root.Name();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  static const bool Registered = (RegisterTestClasses(), true);
  (void)Registered;
  const size_t Step = AData[0] % 16 + 1;
  const std::string_view Text(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  if (Outcome(Text, Text.size() + 1) != Outcome(Text, Step)) std::abort();
  return 0;
}
