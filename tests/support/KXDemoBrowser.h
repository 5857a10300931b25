#pragma once
// The wire side of one browser session of the demonstration, posting what the page scripts post:
// the login form holds a file control, so its page posts multipart data after the file frame has
// posted its own. Each request goes over a connection of its own, plain or TLS.
#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "SkTestClient.h"
#include "SkTestTLS.h"

class TKXDemoBrowser {
public:
  // With ATLS every request goes over its own TLS connection, as the plain ones each get their own.
  explicit TKXDemoBrowser(uint16_t APort, bool ATLS = false) : FPort(APort), FTLS(ATLS) {}

  // The first visit and the start page's size probe; the answer is the login page.
  std::string Start() {
    const std::string Probe = Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(kUA) + "\r\n");
    std::smatch Id;
    if (!std::regex_search(Probe, Id, std::regex("KX_SessionID_\" value=\"([a-z0-9]{28})\""))) return Probe;
    FSid = Id[1].str();
    return PostForm("/EXEC/0/" + FSid, "KX_width=800&KX_height=600&KX_SessionID_=" + FSid + "&KX_TrackID_=0");
  }
  const std::string& Sid() const { return FSid; }

  std::string PostForm(const std::string& APath, const std::string& ABody) {
    return Post(APath, "application/x-www-form-urlencoded", ABody);
  }
  // Parts are (name, value); a part named by AFileField carries AFileName's content instead.
  std::string PostMultipart(const std::string& APath, const std::vector<std::pair<std::string, std::string>>& AParts,
                            const std::string& AFileField = "", const std::string& AFileName = "") {
    const std::string Boundary = "----KXTestBoundary7MA4YWxkTrZu0gW";
    std::string Body;
    for (const auto& [Name, Value] : AParts) {
      Body += "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + Name + "\"";
      if (Name == AFileField)
        Body += "; filename=\"" + AFileName + "\"\r\nContent-Type: application/octet-stream";
      Body += "\r\n\r\n" + Value + "\r\n";
    }
    Body += "--" + Boundary + "--\r\n";
    return Post(APath, "multipart/form-data; boundary=" + Boundary, Body);
  }

  // The page's exec address in an answer (a page's submit form or an upload's continuation).
  std::string NextExec(const std::string& AAnswer) const {
    std::smatch M;
    const std::regex Exec("/EXEC/\\d+/" + FSid);
    return std::regex_search(AAnswer, M, Exec) ? M[0].str() : std::string("/EXEC/none");
  }
  std::string NextUpload(const std::string& APage) const {
    std::smatch M;
    return std::regex_search(APage, M, std::regex("var GTrackID=(\\d+);")) ? "/upload/" + M[1].str() + "/" + FSid
                                                                          : std::string("/upload/none");
  }

  // A click on the login form: the file frame posts first (the chosen file, or an empty file part),
  // then the page posts its fields with the clicked button as the action. When the file frame's
  // answer is not the go-ahead for the page, that answer is returned.
  std::string ClickOnLoginForm(const std::string& APage, const std::string& AButton, const std::string& ALogin,
                               const std::string& APassword, const std::string& AFileName = "",
                               const std::string& AFileContent = "") {
    const std::string Continuation = PostMultipart(NextUpload(APage),
                                                   {{"KXFILE1", AFileContent},
                                                    {"KX_ActionParam", "KXFILE1"},
                                                    {"KX_MainPageSubmitControl", AButton},
                                                    {"KX_MainPageSubmitControlParam", ""},
                                                    {"KX_FileSize", "getFileLength('KXFILE1')"}},
                                                   "KXFILE1", AFileName);
    // a refused file: the caller sees the file frame's answer
    if (Continuation.find("KXTop().SubmitNextFile('" + AButton + "','');") == std::string::npos) return Continuation;
    return PostMultipart(NextExec(Continuation), {{"KXBUTTON3", ""},
                                                  {"KXEDIT2", ALogin},
                                                  {"KXEDIT3", APassword},
                                                  {"KXBUTTON4", ""},
                                                  {"KX_Action", AButton},
                                                  {"KX_ActionParam", ""},
                                                  {"KX_FormName", "KXForm1"},
                                                  {"KX_FormClass", "TKXForm1"},
                                                  {"KX_width", "800"},
                                                  {"KX_height", "600"}});
  }

private:
  static constexpr const char* kUA = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                     "Chrome/131.0.0.0 Safari/537.36\r\n";
  std::string Post(const std::string& APath, const std::string& AType, const std::string& ABody) {
    return Send("POST " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kUA + "Content-Type: " + AType +
                "\r\nContent-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody);
  }
  std::string Send(const std::string& ARequest) {
    return FTLS ? SkTLSRoundTrip(FPort, ARequest).Answer : SkRoundTrip(FPort, ARequest);
  }

  uint16_t FPort;
  bool FTLS;
  std::string FSid;
};
