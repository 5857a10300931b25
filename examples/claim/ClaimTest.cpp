// The claim wizard as a browser uses it, in-process: the three steps with Back and Next, photos
// taken once from the file control, every post checked, and the claim saved where it belongs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Claim.h"
#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"
#include "KXTestFolders.h"
#include "SkDateTime.h"

namespace fs = std::filesystem;

namespace {

// Today minus ADays, in the YYYY-MM-DD form the date field posts and shows; a negative count gives
// a future day, so DaysAgo(-1) is tomorrow.
std::string DaysAgo(int ADays) {
  const TSkDateParts P = DecodeDateTime(std::floor(NowLocal()) - ADays);
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02d", P.Year, P.Month, P.Day);
  return Buffer;
}

class ClaimTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }
  void SetUp() override {
    // Folder is static, so each test points it at its own temporary folder before the session
    // opens, and submitted claims land there.
    TClaim::Folder = Claims.Path();
    Player.OpenSession();
  }

  TKXTempFolder Claims;
  TKXScriptPlayer Player;
  // Searches the last page the player received, whether a whole document or a callback answer.
  bool Shows(const std::string& AText) const { return Player.LastPage().find(AText) != std::string::npos; }

  void FillDetails(const std::string& ADate) {
    Player.SetValue("TClaimDetailsForm", "POLICY", "QM-20417");
    Player.SetValue("TClaimDetailsForm", "INCIDENTDATE", ADate);
    Player.SetValue("TClaimDetailsForm", "KIND_INPUT", "0");
    Player.SetValue("TClaimDetailsForm", "DESCRIPTION", "The washing machine leaked\r\ninto the flat below.");
  }
  // A click on the photo step: the file frame posts first (AFile empty: nothing chosen).
  void PhotoClick(const std::string& AButton, const std::string& AFile, const std::string& AReached) {
    // The upload carries the named button and made-up contents; the file name is posted as given,
    // path and all.
    Player.Upload("TClaimPhotosForm", "PHOTO", AFile, AFile.empty() ? "" : "bytes of " + AFile, AButton);
    Player.Submit("TClaimPhotosForm", AButton, "", AReached);
  }
};

TEST_F(ClaimTest, TheSetUpPassesTheStartUpCheck) { EXPECT_EQ(KXCheckApplicationSetUp(), std::vector<std::string>{}); }

TEST_F(ClaimTest, BrandedPagesWithOneTitleAndTheDesignersLayout) {
  EXPECT_TRUE(Shows("<span class=\"name\">Quillon Mutual</span>")) << Player.LastPage();
  EXPECT_TRUE(Shows("/files/claim.css")) << "the master's relative address, made the files folder's";
  EXPECT_TRUE(Shows("/css/KXTheme.css"));
  size_t Titles = 0;
  // Counts every <TITLE> on the page, so a page with two titles fails.
  for (size_t At = Player.LastPage().find("<TITLE>"); At != std::string::npos; At = Player.LastPage().find("<TITLE>", At + 1))
    ++Titles;
  EXPECT_EQ(Titles, 1u);
  EXPECT_TRUE(Shows("<TITLE>Your claim: what happened</TITLE>"));
  EXPECT_TRUE(Shows("type=\"date\" name=\"INCIDENTDATE\"")) << Player.LastPage();
  EXPECT_FALSE(Shows("id=\"POLICY\" style=")) << "RenderStyles off: the designer's style sheet places the fields";
}

TEST_F(ClaimTest, AClaimGoesThroughTheStepsAndBackWithoutLosingAnything) {
  FillDetails(DaysAgo(3));
  Player.Submit("TClaimDetailsForm", "NEXT", "", "TClaimPhotosForm");
  EXPECT_TRUE(Shows("No photos yet."));

  // A photo chosen and Next pressed at once: taken on the way.
  PhotoClick("NEXT", "C:\\phone\\crash.jpg", "TClaimSummaryForm");
  // The summary shows the details copied on Next and the photo taken by that same click.
  EXPECT_TRUE(Shows("QM-20417")) << Player.LastPage();
  EXPECT_TRUE(Shows("Water damage"));
  EXPECT_TRUE(Shows(">crash.jpg<")) << Player.LastPage();

  // Back twice: the details as typed; then forward again: the one photo, not two.
  Player.Submit("TClaimSummaryForm", "BACK", "", "TClaimPhotosForm");
  // Nothing is chosen, so Back only hides the photo step.
  PhotoClick("BACK", "", "TClaimDetailsForm");
  EXPECT_TRUE(Shows("value=\"QM-20417\"")) << Player.LastPage();
  EXPECT_TRUE(Shows("value=\"" + DaysAgo(3) + "\""));
  EXPECT_TRUE(Shows("into the flat below."));
  Player.Submit("TClaimDetailsForm", "NEXT", "", "TClaimPhotosForm");
  // The photo from the first Next is still the only one: the kept photo step did not take it
  // again.
  EXPECT_TRUE(Shows("1 attached: crash.jpg")) << Player.LastPage();
  PhotoClick("ATTACH", "roof.png", "TClaimPhotosForm");
  PhotoClick("NEXT", "", "TClaimSummaryForm");
  EXPECT_TRUE(Shows(">crash.jpg, roof.png<")) << Player.LastPage();

  // Submit writes into the temporary folder. The listing looks into every subfolder, since each
  // claim has a folder named by its reference.
  Player.Submit("TClaimSummaryForm", "SUBMIT", "", "TClaimDoneForm");
  EXPECT_TRUE(Shows("Your reference is")) << Player.LastPage();
  std::vector<fs::path> Saved;
  for (const auto& E : fs::recursive_directory_iterator(Claims.Path()))
    if (E.is_regular_file()) Saved.push_back(E.path().filename());
  std::sort(Saved.begin(), Saved.end());
  // Exactly the two photos, under their base names, and the summary, sorted.
  EXPECT_EQ(Saved, (std::vector<fs::path>{"claim.txt", "crash.jpg", "roof.png"}));

  // Another claim starts empty.
  Player.Submit("TClaimDoneForm", "ANOTHER", "", "TClaimDetailsForm");
  EXPECT_FALSE(Shows("QM-20417"));
}

TEST_F(ClaimTest, BadInputIsRefusedWithAMessageAndKeptAsTyped) {
  // Leaving the date field checks it in place: the message and the field's mark come back.
  Player.SetValue("TClaimDetailsForm", "INCIDENTDATE", "31.02.2024");
  // An async change runs only the date check, without pressing Next.
  Player.CallBack("TClaimDetailsForm", "INCIDENTDATE", "DoOnAsyncChange");
  EXPECT_TRUE(Shows("Date of the incident: &quot;31.02.2024&quot; is not a date (YYYY-MM-DD).")) << Player.LastPage();
  EXPECT_TRUE(Shows("<invalid>true</invalid>"));

  FillDetails(DaysAgo(-1));
  Player.Submit("TClaimDetailsForm", "NEXT", "", "TClaimDetailsForm");
  // Tomorrow is past the maximum set on creation, which is today.
  EXPECT_TRUE(Shows("Date of the incident must be on or before " + DaysAgo(0) + ".")) << Player.LastPage();
  EXPECT_TRUE(Shows("aria-invalid=\"true\""));
  FillDetails(DaysAgo(400));
  Player.Submit("TClaimDetailsForm", "NEXT", "", "TClaimDetailsForm");
  // 400 days back is below the minimum of 365 days back.
  EXPECT_TRUE(Shows("must be on or after " + DaysAgo(365) + "."));
  // Only the policy and the date change here; the other fields keep what FillDetails posted, so
  // the policy, blank after trimming, is the only refusal.
  Player.SetValue("TClaimDetailsForm", "POLICY", " ");
  Player.SetValue("TClaimDetailsForm", "INCIDENTDATE", DaysAgo(2));
  Player.Submit("TClaimDetailsForm", "NEXT", "", "TClaimDetailsForm");
  EXPECT_TRUE(Shows("Policy number is a required field.")) << Player.LastPage();

  FillDetails(DaysAgo(2));
  Player.Submit("TClaimDetailsForm", "NEXT", "", "TClaimPhotosForm");
  // A name without a picture extension is refused and not attached.
  PhotoClick("ATTACH", "notes.txt", "TClaimPhotosForm");
  EXPECT_TRUE(Shows("&quot;notes.txt&quot; is not a photo")) << Player.LastPage();
  EXPECT_TRUE(Shows("No photos yet."));
  // Attach with no file chosen gets its own message rather than a silent success.
  PhotoClick("ATTACH", "", "TClaimPhotosForm");
  EXPECT_TRUE(Shows("Choose a photo first, then attach it."));
}

}  // namespace
