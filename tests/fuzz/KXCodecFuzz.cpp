// libFuzzer target for URL, form-field and Base64 decoding and the splitting of request targets.
// Decoding arbitrary text must never fail other than by its documented error, and encoding then
// decoding must give back the original bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SkCodec.h"
#include "SkException.h"
#include "SkURI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
  if (Base64Decode(Base64Encode(Text)) != Text) std::abort();
  if (HTTPDecode(HTTPEncode(Text)) != Text) std::abort();
  (void)Base64Decode(Text);
  try {
    (void)HTTPDecode(Text);
  } catch (const ESkException&) {
  }
  std::string Path;
  if (TryURLDecodePath(Text, Path) && Path.size() > Text.size()) std::abort();
  if (TSkURI::URLDecode(Text).size() > Text.size()) std::abort();
  const TSkURI URI(Text);
  // the parts never hold more than was given
  const size_t Parts = URI.Protocol().size() + URI.Host().size() + URI.Port().size() + URI.Path().size() +
                       URI.Document().size() + URI.Params().size() + URI.Bookmark().size();
  if (Parts > Text.size()) std::abort();
  return 0;
}
