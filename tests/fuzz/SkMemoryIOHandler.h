#pragma once
// A connection whose peer is a fixed byte string, handed over in chunks of a chosen size, and
// whose answer is collected: the HTTP server can serve it without a socket.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "SkIOHandler.h"

class TSkMemoryIOHandler : public TSkIOHandler {
public:
  TSkMemoryIOHandler(std::string_view AInput, size_t AChunk) : FInput(AInput), FChunk(std::max<size_t>(AChunk, 1)) {}
  bool Connected() const override { return FOpen; }
  void Close() override { FOpen = false; }
  void Abort() override { FOpen = false; }
  const std::string& Output() const { return FOutput; }

protected:
  int ReadFromSource(char* ABuffer, size_t ASize) override {
    const size_t N = std::min({ASize, FChunk, FInput.size() - FPos});
    std::memcpy(ABuffer, FInput.data() + FPos, N);
    FPos += N;
    return static_cast<int>(N);   // 0 at the end: the peer has closed
  }
  void WriteToSource(std::string_view ABytes) override { FOutput.append(ABytes); }
  bool WaitForData(int) override { return true; }

private:
  std::string_view FInput;
  size_t FChunk;
  size_t FPos = 0;
  bool FOpen = true;
  std::string FOutput;
};
