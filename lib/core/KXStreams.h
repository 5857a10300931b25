#pragma once
// Byte streams for rendered markup: TKXRenderStream keeps a page in memory or, for large pages,
// in a temporary file (TTempFileStream) and converts text to and from the page encoding.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "SkStream.h"

// Where render streams keep their bytes (the controller's choice, memory unless changed).
enum TKXRendering { rnInMemory, rnInFile };

// How the pages of a server are rendered: its environment holds them, its controller sets them.
struct TKXRenderSettings {
  // The page encoding: empty or exactly "UTF-8" (case matters) means UTF-8; anything else means
  // the 8-bit code page ISO-8859-1.
  std::string CharSet;
  TKXRendering Storage = rnInMemory;
  bool UTF8() const { return CharSet.empty() || CharSet == "UTF-8"; }
};

// A temporary file in <ATempFolder>/temp with a unique name starting "SWK", created exclusively.
// Freeing the stream closes the file and deletes it.
class TTempFileStream final : public TSkFileStream {
public:
  explicit TTempFileStream(const std::string& ATempFolder);
  ~TTempFileStream() override;
};

class TKXRenderStream final : public TSkStream {
public:
  // In memory, UTF-8: the pieces of a page are rendered this way and converted, when the page
  // has another encoding, as they join it.
  TKXRenderStream() : TKXRenderStream(rnInMemory) {}
  explicit TKXRenderStream(TKXRendering AStorage, bool AUTF8 = true, const std::string& ATempFolder = {});
  // A page stream as a server renders it: its storage and encoding; rnInFile's files go in
  // ATempFolder (empty: the system's temporary folder).
  TKXRenderStream(const TKXRenderSettings& ASettings, const std::string& ATempFolder)
      : TKXRenderStream(ASettings.Storage, ASettings.UTF8(), ATempFolder) {}
  ~TKXRenderStream() override;

  size_t Read(void* ABuffer, size_t ACount) override;
  size_t Write(const void* ABuffer, size_t ACount) override;
  int64_t Seek(int64_t AOffset, TSkSeekOrigin AOrigin) override;
  int64_t Size() override;
  void SetSize(int64_t ASize) override;

  // Appends the text in the page encoding; nothing for an empty string.
  void WriteString(std::string_view AString);
  // Appends every byte of the other stream, read from its start (converted when the two
  // encodings differ); its position is kept.
  void WriteRenderStream(TKXRenderStream& ARenderStream);
  // Moves every byte of the other stream to the end of this one and leaves it empty. An empty
  // memory stream of the same encoding takes the other's memory over instead of copying it
  // (rendered pieces of a page are handed on this way); otherwise the bytes are copied.
  void AdoptRenderStream(TKXRenderStream& ARenderStream);
  // A hint that about AMore bytes are going to be written: memory storage makes room for them
  // at once instead of growing step by step. Nothing else changes.
  void Reserve(size_t AMore);
  // The whole content decoded from the page encoding; the stream is empty afterwards.
  std::string Extract();
  // The whole content as written, in the page encoding; the stream is empty afterwards. Memory
  // storage hands its bytes over without a copy.
  std::string TakeBytes();

  TSkStream& StorageStream() { return *FStorageStream; }
  bool UTF8() const { return FUTF8; }

private:
  void WriteBytes(std::string_view ABytes);
  std::string ReadAll();

  std::unique_ptr<TSkStream> FStorageStream;
  TSkMemoryStream* FMemory = nullptr;   // FStorageStream when it is in memory: the fast path
  bool FUTF8 = true;                     // the page encoding: UTF-8, else ISO-8859-1
};
