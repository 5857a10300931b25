#pragma once
// Where stored session states live between processes. Ids are matched without regard to case,
// as the registry matches them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IKXSessionStore {
public:
  virtual ~IKXSessionStore() = default;
  // Replaces the state of AID as one step: a reader sees the old state or the new, never a part.
  virtual void Save(const std::string& AID, std::string_view AState) = 0;
  virtual std::optional<std::string> Load(const std::string& AID) = 0;
  virtual void Remove(const std::string& AID) = 0;
  // Removes the states not written for AMaxIdleSeconds; returns how many went.
  virtual int RemoveIdle(int64_t AMaxIdleSeconds) = 0;
};

// One file per session in a folder of its own (made when missing), written to a temporary file
// beside it and renamed over the old one. Raises EKXException when the folder cannot be made.
class TKXFolderSessionStore : public IKXSessionStore {
public:
  explicit TKXFolderSessionStore(std::string AFolder);

  void Save(const std::string& AID, std::string_view AState) override;
  std::optional<std::string> Load(const std::string& AID) override;
  void Remove(const std::string& AID) override;
  int RemoveIdle(int64_t AMaxIdleSeconds) override;
  const std::string& Folder() const { return FFolder; }
  // The file of AID's state.
  std::string PathOf(const std::string& AID) const;

private:
  std::string FFolder;   // with a trailing separator
};
