#pragma once
// Uploaded files of a request. Each record's content lives in a temporary file that several
// records may share (the request's record and a file control's copy); the process-wide table
// counts the holders and deletes the file when the last one lets go.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "SkWebRequest.h"

class TKXEnvironment;
class TSkFileStream;
class TSkStream;

// Temporary file name -> number of holders.
class TKXTempFileTable {
public:
  // Adds the name with one holder, or one more holder.
  void Take(const std::string& AName);
  // Removes a holder; the last one deletes the file. Unknown names raise "Incorrect unlock".
  void Release(const std::string& AName);
  int Holders(const std::string& AName) const;
  int Count() const;
  // Process clean-up: deletes every file still held; later releases of those names are ignored.
  void DeleteAll();

private:
  mutable std::mutex FLock;   // guards FHolders and FClosed; held for the table update and the unlink only
  std::map<std::string, int> FHolders;
  bool FClosed = false;
};

// The one table; its files are deleted at process exit.
TKXTempFileTable& KXTempFiles();

class THTTPFile : public TAbstractWebRequestFile {
public:
  // A new, empty temporary file in AUploadFolder (empty: the system's temporary folder), taken in
  // the table. Failure raises "An error occurred while writing to the Cache Directory, please
  // make sure the permissions are set correctly.".
  explicit THTTPFile(const std::string& AUploadFolder);
  // The same, then the file is opened (truncated) for writing the part's data.
  THTTPFile(const std::string& AUploadFolder, std::string AFieldName, int64_t AFileSize, std::string AContentType,
            std::string AFileName);
  // Shares ASource's temporary file (one more holder); no stream open.
  THTTPFile(const THTTPFile& ASource);
  THTTPFile& operator=(const THTTPFile&) = delete;
  ~THTTPFile() override;

  std::string FieldName() const override { return FFieldName; }
  std::string FileName() const override { return FFileName; }
  std::string ContentType() const override { return FContentType; }
  // Opens the temporary file for reading when no stream is open.
  TSkStream* Stream() override;
  int64_t FileSize() const { return FFileSize; }   // the quoted filesize the browser sent, else -1
  const std::string& TmpStreamName() const { return FTmpStreamName; }
  // The content's size; raises ERangeError above 32 bits. This, SaveToFile and SaveToStream open
  // the content only for the call (unless Stream() opened it), so a file control that keeps an
  // upload between requests holds no descriptor.
  int Size();

  // Writes the content safely (TKXFileSaver, under AEnvironment's rules): refusals and failures
  // raise EKXException and leave an existing file as it was.
  void SaveToFile(const std::string& AFileName, const TKXEnvironment& AEnvironment);
  // Saves the content into AFolder, a folder of the application's own (never the files folder),
  // under the browser's file name made safe (TKXFileSaver::SafeName; "upload" when nothing is
  // left of it), numbered when the folder holds that name already: nothing there is replaced.
  // Returns the full name written; refusals and failures raise EKXException.
  std::string SaveToFolder(const std::string& AFolder, const TKXEnvironment& AEnvironment);
  // Copies the whole content to AStream's position.
  void SaveToStream(TSkStream& AStream);

  // While the part is read: appends to the open stream. Then the stream is closed.
  void WriteData(std::string_view AData);
  void CloseStream();

private:
  std::string FFieldName;
  std::string FContentType;
  std::string FFileName;
  std::string FTmpStreamName;
  int64_t FFileSize = -1;
  std::unique_ptr<TSkFileStream> FStream;

  // Runs AUse on the content: on the open stream, else on one opened for the call alone.
  template <class F>
  auto WithContent(F AUse);
};

class THTTPFiles : public TAbstractWebRequestFiles {
public:
  int Count() const override { return static_cast<int>(FItems.size()); }
  THTTPFile& Item(int AIndex) override;
  THTTPFile& Add(std::unique_ptr<THTTPFile> AFile);
  void Clear() { FItems.clear(); }
  // The first record whose FieldName equals AFieldName without regard to case, else none.
  THTTPFile* FindFile(std::string_view AFieldName) const;

private:
  std::vector<std::unique_ptr<THTTPFile>> FItems;
};
