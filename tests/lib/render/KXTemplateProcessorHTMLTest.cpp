// Forms and regions laid out by template files, with stand-in controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KXStandInControl.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"
#include "render/KXCopyParser.h"
#include "render/KXColor.h"
#include "SkStream.h"
#include "core/KXResources.h"
#include "core/KXStreams.h"
#include "forms/KXAppForm.h"
#include "controls/KXRegion.h"
#include "render/KXTemplateCache.h"
#include "render/KXTemplateProcessorHTML.h"
#include "session/KXApplication.h"

namespace {

// User-agent string given to the session in SetUp together with brIE. With it, the IE template set
// in FileChoiceFollowsTheBrowserAndTheLanguage is the one rendered.
const char* const kIE = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)";

// Form class built from kDescription, which GRegistered stores under its class name. Its default
// template, as the tests write it and as FileChoiceFollowsTheBrowserAndTheLanguage reads it back
// from Templates().Default(), is KXTplForm.html.
class TKXTplForm : public TKXAppForm {
public:
  explicit TKXTplForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
};

// The name given here is the key under which GRegistered registers the description. The page's
// hidden KX_FormClass field carries the same name.
const TKXClassInfo& TKXTplForm::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXTplForm, TKXAppForm>("TKXTplForm");
  return Info;
}

// The description's Title 'Logowanie' shows up in the page as <TITLE>Logowanie</TITLE>. Its
// BGColor clWebAZURE shows up as bgcolor="#F0FFFF". KXEdit2, with TabOrder 1, renders with
// tabindex="2".
const char* const kDescription = R"(object KXForm1: TKXTplForm
  Width = 491
  Height = 265
  Title = 'Logowanie'
  BGColor = clWebAZURE
  object KXLabel1: TKXStandInLabel
    Left = 16
    Top = 133
    Width = 39
    Height = 16
    Caption = 'login :'
  end
  object KXEdit2: TKXStandInEdit
    Left = 61
    Top = 128
    Width = 121
    Height = 21
    RenderSize = True
    TabOrder = 1
  end
  object KXEdit3: TKXStandInEdit
    Left = 61
    Top = 160
    Width = 121
    Height = 21
    TabOrder = 2
  end
  object KXButton3: TKXStandInButton
    Left = 61
    Top = 200
    Width = 121
    Height = 25
    TabOrder = 0
  end
end
)";

// Second form class, built from kRegionDescription. Only RegionsAndFormsEachByTheirOwnLayout
// creates it.
class TKXTplRegionForm : public TKXAppForm {
public:
  explicit TKXTplRegionForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
};

// Same pattern as TKXTplForm. The name is also the key of kRegionDescription.
const TKXClassInfo& TKXTplRegionForm::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXTplRegionForm, TKXAppForm>("TKXTplRegionForm");
  return Info;
}

// A region laid out by its own template (named in the description) beside an edit of the form.
const char* const kRegionDescription = R"(object RegionForm: TKXTplRegionForm
  Width = 400
  Height = 300
  object KXEdit1: TKXStandInEdit
    Left = 10
    Top = 10
    Width = 100
    Height = 21
    TabOrder = 0
  end
  object KXRegion1: TKXRegion
    Left = 20
    Top = 50
    Width = 200
    Height = 100
    TabOrder = 1
    LayoutMgr = KXTemplateProcessorHTML1
    object KXEdit2: TKXStandInEdit
      Left = 8
      Top = 30
      Width = 80
      Height = 21
      TabOrder = 0
    end
  end
  object KXTemplateProcessorHTML1: TKXTemplateProcessorHTML
    TagType = ttTovrin
    Templates.Default = 'region.html'
  end
end
)";

const bool GRegistered = [] {
  KXRegisterStandIns();
  KXRegisterClass<TKXTplForm>();
  KXRegisterResource("TKXTplForm", kDescription);
  KXRegisterClass<TKXTplRegionForm>();
  KXRegisterResource("TKXTplRegionForm", kRegionDescription);
  return true;
}();

// Each test gets a fresh controller scope with a Templates folder and a session made current. It
// also gets a shown TKXTplForm whose layout manager is a new TKXTemplateProcessorHTML.
class TemplateTest : public ::testing::Test {
protected:
  // The template folder is created and set before the session exists. The session is made current
  // before KXCreate. The processor is created with the form as owner and is not deleted here.
  void SetUp() override {
    (void)GRegistered;
    std::filesystem::create_directories(Scope.AppFolder() + "/Templates");
    Scope.Controller().SetTemplateDir(Scope.AppFolder() + "/Templates/");
    Session = std::make_unique<TKXApplication>(Scope.Controller(), TKXBrowserType{brIE, brsNone}, kIE, "127.0.0.1", "", "",
                                               "", TSkStringList(), "");
    Session->SetFormFactory(&Scope.Environment().MainForms());
    SetCurrentSession(Session.get());
    Form = KXCreate<TKXTplForm>(Session.get());
    Form->Show();
    Layout = new TKXTemplateProcessorHTML(Form);
    Form->SetLayoutMgr(Layout);
  }
  // The session is destroyed while it is still current, and only then cleared.
  void TearDown() override {
    Session.reset();
    SetCurrentSession(nullptr);
  }
  // Opened in binary, so tabs, \r and \n reach the scanner byte for byte. An existing file of the
  // same name is overwritten.
  void Write(const std::string& AName, const std::string& AText) {
    std::ofstream(Scope.Controller().TemplateDir() + AName, std::ios::binary) << AText;
  }
  // Renders the whole page of the fixture's form into memory and returns it as text.
  std::string Render() {
    TKXRenderStream Page(rnInMemory);
    Form->GenerateForm(Page);
    return Page.Extract();
  }
  // KXTplForm.html is the file the processor uses by default, so each call replaces the template
  // of the next render.
  std::string RenderTemplate(const std::string& AText) {
    Write("KXTplForm.html", AText);
    return Render();
  }

  // Declared before Session, so it is destroyed after it.
  TKXTestControllerScope Scope;
  std::unique_ptr<TKXApplication> Session;
  TKXTplForm* Form = nullptr;
  TKXTemplateProcessorHTML* Layout = nullptr;
};

// The script section the page gets for the form's two stand-in edits.
std::string Hooks(const std::string& AName) {
  // For "KXEDIT2" this gives "var KXEDIT2KXCL = null;" followed by four handlers, KXEDIT2_onchange
  // through KXEDIT2_onselect. Each handler forwards the event and returns true, with \r\n line
  // breaks.
  std::string S = "var " + AName + "KXCL = null;";
  for (const char* Event : {"change", "keypress", "click", "select"})
    S += "function " + AName + "_on" + Event + "() {\r\nOnControlContentChange(event);\r\nreturn true;\r\n}\r\n";
  return S;
}

// Creates the client object for the name, then hooks the same four events to the handlers that
// Hooks declares.
std::string Client(const std::string& AName) {
  std::string S = AName + "KXCL = NewKXCL(KXCLForm,\"" + AName + "\",false);";
  for (const char* Event : {"change", "keypress", "click", "select"})
    S += "if (" + AName + "KXCL) " + AName + "KXCL.HookEvent(\"" + Event + "\"," + AName + "_on" + Event + ");";
  return S;
}

// Script element under /js/ with the suffix _10.0.0, the same version as the GENERATOR meta in the
// page.
std::string Script(const std::string& AFile) {
  return "<script type=\"text/javascript\" src=\"/js/" + AFile + "_10.0.0\"></script>";
}

TEST_F(TemplateTest, WorkedExampleByteForByte) {
  // The template's doctype and html tag stay. Its title is replaced by the form's Title. Its body
  // attributes are rewritten. {%KXEdit2%} is the only control placed.
  const std::string Page = RenderTemplate(
      "<!DOCTYPE html>\n<html><head><title>Designer's title</title>\n</head>\n"
      "<body class=page onload=\"go()\" bgcolor=red>Login: {%KXEdit2%}</body>\n</html>\n");
  // The template's head content up to </head> gives way to generated metas, scripts and client
  // objects; the \n after </title> is kept. The body's onload code go() moves into Initialize.
  // bgcolor=red gives way to the form's colour. The body text is wrapped in an inline FORM,
  // followed by a SubmitForm of hidden fields.
  const std::string Expected =
      "<!DOCTYPE html>\n<html><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">"
      "<META HTTP-EQUIV=\"MSThemeCompatible\" Content=\"yes\"><META Name=\"GENERATOR\" content=\"Kexalo v10.0.0\">"
      "<META HTTP-EQUIV=\"imagetoolbar\" CONTENT=\"no\">" +
      Script("KXCommon.js") + Script("KXCL.js") + Script("KXAjax.js") + Script("KXExplorer.js") + Script("KXPreScript.js") +
      "<script type=\"text/javascript\">var KXLABEL1KXCL = null;var KXBUTTON3KXCL = null;" + Hooks("KXEDIT2") +
      Hooks("KXEDIT3") +
      "function FormDefaultSubmit(){return false;}var GIsPartialUpdate=false;var GOnResizetimeout=1000;var GURLBase=\"\";"
      "var GAppID=\"" + Session->AppID() + "\";var GTrackID=0;function KXTop(){return window;}var GActiveControl = null;"
      "history.go(1);function Validate() {  return true;}function InitKXCLObjects() {"
      "KXLABEL1KXCL = NewKXCL(KXCLForm,\"KXLABEL1\",false);KXBUTTON3KXCL = NewKXCL(KXCLForm,\"KXBUTTON3\",false);" +
      Client("KXEDIT2") + Client("KXEDIT3") +
      "}\r\nfunction Initialize() {StaticInit();GActivateLock = true;InitRects(491, 265);InitKXCLObjects();"
      "if (document.body.leftMargin < 0 && document.body.topMargin < 0) {  document.body.leftMargin = 0;"
      "  document.body.topMargin = 0;}go();ReleaseLock();}</script>"
      "<TITLE>Logowanie</TITLE>\r\n\n</head>\n"
      "<body bgcolor=\"#F0FFFF\" topmargin=\"0\" leftmargin=\"0\" onload=\"Initialize()\" onunload=\"ReleaseKXCL()\" "
      "onblur=\"GSubmitting = false;\" class=\"page\">\r\n"
      "  <script type=\"text/javascript\">createKXLocker(\"/gfx/loading.gif\");ActivateLock();</script>"
      "<script language=\"Javascript\">var PreScript=false;PostScript=false;</script>"
      "<script language=\"Javascript\">var PreAsyncScript=false;PostAsyncScript=false;</script>"
      "<FORM onSubmit=\"return FormDefaultSubmit();\" style=\"display:inline;\">Login: "
      "<input type=\"text\" class=\"KXEDIT2CSS\" style=\"z-index:100;width:121px;height:21px;font-weight:normal;"
      "font-style:normal;text-decoration: none;font-size:13px; \" id=\"KXEDIT2\" name=\"KXEDIT2\" tabindex=\"2\">"
      "</FORM>\r\n<form method=\"POST\" name=\"SubmitForm\">"
      "\r\n  <input type=\"HIDDEN\" name=\"KXBUTTON3\">\r\n  <input type=\"HIDDEN\" name=\"KXEDIT2\">"
      "\r\n  <input type=\"HIDDEN\" name=\"KX_Action\">\r\n  <input type=\"HIDDEN\" name=\"KX_ActionParam\">"
      "\r\n  <input type=\"HIDDEN\" name=\"KX_FormName\" value=\"KXForm1\">"
      "\r\n  <input type=\"HIDDEN\" name=\"KX_FormClass\" value=\"TKXTplForm\">"
      "\r\n  <input type=\"HIDDEN\" name=\"KX_width\">\r\n  <input type=\"HIDDEN\" name=\"KX_height\"></form>"
      "</BODY>\n</html>\n";
  EXPECT_EQ(Page, Expected);
}

// The markup the page gets for KXEdit2 (placed flowing, with its class).
const std::string kEdit2 = "<input type=\"text\" class=\"KXEDIT2CSS\" style=\"z-index:100;";

// 17 is the length of `display:inline;">`, so the result starts right after the inline form's
// opening tag and ends at the first </FORM>. It is "<no body>" when either marker is missing.
std::string BodyOf(const std::string& APage) {
  const size_t Start = APage.find("display:inline;\">");
  const size_t End = APage.find("</FORM>");
  return Start == std::string::npos || End == std::string::npos ? "<no body>" : APage.substr(Start + 17, End - Start - 17);
}

// Under the default ttKexalo syntax, {%name%} places the edit, and the name matches in any case
// (KXEDIT2 works as well).
TEST_F(TemplateTest, BothTagSyntaxesPlaceTheSameControl) {
  const std::string Plain = BodyOf(RenderTemplate("<body>[{%KXEdit2%}]</body>"));
  EXPECT_TRUE(Plain.starts_with("[" + kEdit2)) << Plain;
  // Blanks around the name and after the tag are written before the control's markup.
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[{% KXEDIT2 %}  ]</body>")), "[    " + Plain.substr(1));
  // A tab on each side of the name and a newline between % and } give the three characters
  // "\t\t\n" before the markup.
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[{%\tKXEdit2\t%\n}]</body>")), "[\t\t\n" + Plain.substr(1));
  // Under ttKexalo "<#" is markup; under ttTovrin "{%" is text.
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[<#KXEdit2>]</body>")), "[<#KXEdit2>]");
  // After the switch, "< #KXEdit2>" places the edit and writes the blank before '#'. "{%...%}" is
  // now plain text.
  Layout->SetTagType(ttTovrin);
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[< #KXEdit2>]</body>")), "[ " + Plain.substr(1));
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[{%KXEdit2%}]</body>")), "[{%KXEdit2%}]");
}

TEST_F(TemplateTest, MarkupIsRewrittenButTagsInsideItStay) {
  // Links are rewritten ("../FILES/x.png" becomes "/files/x.png") and " >" closes as ">". Tags
  // inside an attribute value or a comment stay as text.
  EXPECT_EQ(BodyOf(RenderTemplate("<body><a  href=\"../FILES/x.png\" title='{%KXEdit2%}' >a</a>"
                                  "<!-- {%KXEdit2%} --><script>if (a < b) c();</script></body>")),
            "<a  href=\"/files/x.png\" title='{%KXEdit2%}'>a</a><!-- {%KXEdit2%} --><script>if (a  <b) c();</script>");
  // A body tag broken across lines is not the body: no inline form, no submit form.
  const std::string Page = RenderTemplate("<body\nclass=x>{%KXEdit2%}</html>");
  // A line break inside the body tag makes it pass through unchanged, so no SubmitForm is added.
  EXPECT_NE(Page.find("<body\nclass=x>"), std::string::npos);
  EXPECT_EQ(Page.find("SubmitForm"), std::string::npos);
}

// Each message doubles its quotes and counts lines from 1. The "garbage" case is a six-byte string
// built with an explicit length, so its NUL byte is kept.
TEST_F(TemplateTest, ScannerErrorsNameTheLine) {
  const struct {
    const char* Name;
    std::string Template;
    TKXTemplateLayoutHTMLTagType Type;
    std::string Message;
  } Cases[] = {
      {"unclosed tag", "<body>\n\n{%KXEdit2</body>", ttKexalo, "''%'' expected on line 3"},
      {"no brace", "<body>{%KXEdit2%\n</body>", ttKexalo, "''}'' expected on line 2"},
      {"digit for a name", "{%1%}", ttKexalo, "''%'' expected on line 1"},
      {"unclosed tovrin tag", "\n<#KXEdit2 x>", ttTovrin, "''>'' expected on line 2"},
      {"line too long", "<body>\n" + std::string(4097, 'a') + "\n</body>", ttKexalo, "Line too long on line 2"},
      {"garbage", std::string("\x01\xff{%\0\x80", 6), ttKexalo, "''%'' expected on line 1"},
  };
  // Layout persists across the loop, so each case sets its own tag type before rendering.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Layout->SetTagType(Case.Type);
    // Rendering without an exception counts as a failure. Only EParserError is caught, so any
    // other exception fails the test.
    try {
      RenderTemplate(Case.Template);
      ADD_FAILURE() << "rendered";
    } catch (const EParserError& E) {
      EXPECT_EQ(std::string(E.what()), Case.Message);
    }
  }
  EXPECT_NO_THROW(RenderTemplate(std::string(4096, 'a')));   // a line at the limit is fine
}

TEST_F(TemplateTest, TitleRules) {
  // A template title, even an empty one, gives way to the form's Title, followed by \r\n before
  // </head>.
  EXPECT_NE(RenderTemplate("<head><title>T</title></head>").find("<TITLE>Logowanie</TITLE>\r\n</head>"), std::string::npos);
  EXPECT_NE(RenderTemplate("<head><title></title></head>").find("<TITLE>Logowanie</TITLE>\r\n</head>"), std::string::npos);
  // With no title element in the template, no TITLE is added.
  EXPECT_EQ(RenderTemplate("<head></head>").find("TITLE"), std::string::npos);
  // With the form's Title empty, the template's own title stays. Only its opening tag comes out
  // upper-case.
  Form->SetTitle("");
  EXPECT_NE(RenderTemplate("<head><title>Own</title></head>").find("<TITLE>Own</title></head>"), std::string::npos);
}

TEST_F(TemplateTest, BodyAttributesMergeWithThePagesOwn) {
  const std::string Page =
      RenderTemplate("<head></head><body onload=init() onblur=\"x()\" bgcolor=red nowrap Dir='rtl x'></body>");
  // The page's bgcolor wins. onload becomes Initialize(). The template's onblur code is appended
  // after the page's own. Names are lower-cased and values quoted (Dir='rtl x' becomes dir="rtl
  // x"). nowrap does not appear in the tag.
  EXPECT_NE(Page.find("<body bgcolor=\"#F0FFFF\" topmargin=\"0\" leftmargin=\"0\" onload=\"Initialize()\" "
                      "onunload=\"ReleaseKXCL()\" onblur=\"GSubmitting = false;x();\" dir=\"rtl x\">"),
            std::string::npos)
      << Page;
  // The body's start-up code runs from Initialize like the page's own, also with a head before the body.
  EXPECT_NE(Page.find("document.body.topMargin = 0;}init();ReleaseLock();}</script>"), std::string::npos) << Page;
  // With no form colour, the template's bgcolor=red is kept and written quoted.
  Form->SetBGColor(clNone);
  EXPECT_NE(RenderTemplate("<body bgcolor=red></body>").find("bgcolor=\"red\""), std::string::npos);
}

TEST_F(TemplateTest, SwitchesLeaveOutStylesAndTheInlineForm) {
  // Without styles, the edit loses its style attribute and keeps class, id, name and tabindex.
  Layout->SetRenderStyles(false);
  EXPECT_EQ(BodyOf(RenderTemplate("<body>{%KXEdit2%}</body>")),
            "<input type=\"text\" class=\"KXEDIT2CSS\" id=\"KXEDIT2\" name=\"KXEDIT2\" tabindex=\"2\">");
  // Without the master form tag, no inline <FORM is written, but the hidden SubmitForm still is.
  Layout->SetMasterFormTag(false);
  const std::string Page = RenderTemplate("<body>{%KXEdit2%}</body>");
  EXPECT_EQ(Page.find("<FORM"), std::string::npos);
  EXPECT_NE(Page.find("SubmitForm"), std::string::npos);
}

TEST_F(TemplateTest, UnknownTagsAndTheProcessEvents) {
  // With no handler, an unknown name renders as nothing.
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[{%Nothing%}]</body>")), "[]");
  // The handler receives the whole dotted name, and the value it sets is written in place of the
  // tag.
  Layout->OnUnknownTag = [](const std::string& AName, std::string& VValue) { VValue = "<b>" + AName + "</b>"; };
  EXPECT_EQ(BodyOf(RenderTemplate("<body>[{%Nothing.Here%}]</body>")), "[<b>Nothing.Here</b>]");
  // Deleting the file and clearing the default leaves no file to read, so OnBeforeProcess gets a
  // null stream.
  std::filesystem::remove(Scope.Controller().TemplateDir() + "KXTplForm.html");
  Layout->Templates().SetDefault("");
  // Without a file the event may supply the template; the processor frees it.
  Layout->OnBeforeProcess = [](TSkStream*& VTemplate) {
    EXPECT_EQ(VTemplate, nullptr);
    auto* Supplied = new TSkMemoryStream();
    Supplied->SetDataString("<body>{%KXEdit2%}</body>");
    VTemplate = Supplied;
  };
  EXPECT_TRUE(BodyOf(Render()).starts_with(kEdit2));
  // The stream that OnAfterProcess returns replaces the whole output, head and scripts included.
  Layout->OnAfterProcess = [](TSkStream*& VTemplate) {
    auto* Replacement = new TSkMemoryStream();
    Replacement->SetDataString("replaced");
    VTemplate = Replacement;
  };
  EXPECT_EQ(Render(), "replaced");
}

TEST_F(TemplateTest, FileChoiceFollowsTheBrowserAndTheLanguage) {
  const std::string Dir = Scope.Controller().TemplateDir();
  Write("KXTplForm.html", "<body>default</body>");
  Write("ie.html", "<body>ie</body>");
  Layout->Templates().SetIE("ie.html");
  // For this IE session the IE file wins over KXTplForm.html.
  EXPECT_EQ(BodyOf(Render()), "ie");
  EXPECT_EQ(Layout->Templates().Default(), "KXTplForm.html");   // the derived name is kept
  Layout->Templates().SetIE("");
  TKXTestWebRequest Request;
  // The render stays "default" until KXTplForm.pl.html exists, and then the Polish file is used.
  Request.SetHeader("Accept-Language", "pl-PL,pl;q=0.9");
  Session->Initialize(&Request, nullptr);
  EXPECT_EQ(BodyOf(Render()), "default");
  Write("KXTplForm.pl.html", "<body>polski</body>");
  EXPECT_EQ(BodyOf(Render()), "polski");
  Session->Initialize(nullptr, nullptr);

  // For "de;q=0.8,en", the text before the comma, q-value included, goes between the base name and
  // ".html".
  EXPECT_EQ(KXTemplateLanguageVariant(Dir, Dir + "KXForm1.html", "de;q=0.8,en"), Dir + "KXForm1.de;q=0.8.html");
  // A header with a path, a slash or an embedded NUL, or an empty header, gives no variant.
  for (const std::string& Header : {std::string("../../etc/passwd"), std::string("a/b"), std::string("p\0l", 3), std::string()})
    EXPECT_EQ(KXTemplateLanguageVariant(Dir, Dir + "KXForm1.html", Header), "") << Header;
  // A folder with a dot in its path never finds a variant: the candidate would leave it.
  EXPECT_EQ(KXTemplateLanguageVariant("/srv/app.d/T/", "/srv/app.d/T/KXForm1.html", "pl"), "");
}

// The Netscape6 file alone does not make the processor Able. Writing the default file does.
TEST_F(TemplateTest, AProcessorWithOnlyABrowsersFileIsNotAble) {
  Layout->Templates().SetNetscape6("n6.html");
  Write("n6.html", "<body>n6</body>");
  EXPECT_FALSE(Layout->Able());
  Write("KXTplForm.html", "<body>default</body>");
  EXPECT_TRUE(Layout->Able());
}

TEST_F(TemplateTest, RegionsAndFormsEachByTheirOwnLayout) {
  auto* Regions = KXCreate<TKXTplRegionForm>(Session.get());
  Regions->Show();
  // Only the body of region.html is used: its title and the "after" text past </body> are not
  // written. "<# KXEdit2 >" places the region's edit, and the blanks around the name follow "In:
  // ".
  Write("region.html", "<html><head><title>x</title></head><body>In: <# KXEdit2 ></body>after</html>");
  TKXRenderStream Stream(rnInMemory);
  Regions->GenerateForm(Stream);
  std::string Page = Stream.Extract();
  // The region (placed by coordinates) holds only its template's body, in a form of its own.
  const size_t Region = Page.find("id=\"KXREGION1\">");
  ASSERT_NE(Region, std::string::npos) << Page;
  EXPECT_NE(Page.find("<FORM onSubmit=\"return FormDefaultSubmit();\" style=\"display:inline;\">In:   "
                      "<input type=\"text\" class=\"KXEDIT2CSS\" style=\"z-index:100;",
                      Region),
            std::string::npos)
      << Page;
  // The region is placed by the .KXREGION1CSS rule, with left 20 and top 50 from the description.
  // Its edit flows, so it gets no rule of its own.
  EXPECT_EQ(Page.find("after"), std::string::npos);
  EXPECT_EQ(Page.find(".KXEDIT2CSS"), std::string::npos);
  EXPECT_NE(Page.find(".KXREGION1CSS {position:absolute;left:20px;top:50px;"), std::string::npos);

  // The other way round: a templated form naming a coordinate region and one of its controls.
  auto* RegionLayout = dynamic_cast<TKXTemplateProcessorHTML*>(Regions->FindComponent("KXTemplateProcessorHTML1"));
  ASSERT_NE(RegionLayout, nullptr);
  dynamic_cast<TKXRegion*>(Regions->FindComponent("KXRegion1"))->SetLayoutMgr(nullptr);
  RegionLayout->SetTagType(ttKexalo);
  RegionLayout->Templates().SetDefault("form.html");
  Regions->SetLayoutMgr(RegionLayout);
  Write("form.html", "<head></head><body>{%KXRegion1%}|{%KXRegion1.KXEdit2%}</body>");
  Regions->GenerateForm(Stream);
  Page = Stream.Extract();
  // A region named by a template is positioned relatively, with z-index 1100.
  EXPECT_NE(Page.find("style=\"position:relative;z-index:1100;"), std::string::npos) << Page;
  // Only the outermost template writes a form: the region groups its controls in a DIV.
  EXPECT_EQ(Page.find("<form onsubmit"), std::string::npos);
  // The dotted name places the region's child edit, with tabindex 3. KXEdit1, which the template
  // does not name, is not written.
  EXPECT_NE(Page.find("|<input type=\"text\" class=\"KXEDIT2CSS\" id=\"KXEDIT2\" name=\"KXEDIT2\" tabindex=\"3\" "
                      "style=\"z-index:100;"),
            std::string::npos)
      << Page;
  EXPECT_EQ(Page.find(".KXEDIT2CSS {"), std::string::npos);   // named by the template, it flows
  EXPECT_EQ(Page.find("name=\"KXEDIT1\""), std::string::npos);
}

TEST_F(TemplateTest, TheMessageFormTakesItsTemplateWhenTheFileExists) {
  // The file's existence alone lets ShowMessage's form use it, filling textMessage and butnOk by
  // name.
  Write("KXShowMessage.html", "<head></head><body><h1>Uwaga</h1>{%textMessage%}{%butnOk%}</body>");
  Session->ShowMessage("Nieprawid\u0142owy login", smSameWindowFrame);
  auto* Message = dynamic_cast<TKXForm*>(static_cast<TKXComponent*>(Session->ActiveForm()));
  ASSERT_NE(Message, nullptr);
  TKXRenderStream Stream(rnInMemory);
  Message->GenerateForm(Stream);
  const std::string Page = Stream.Extract();
  EXPECT_NE(Page.find("<h1>Uwaga</h1>"), std::string::npos) << Page;
  EXPECT_NE(Page.find("id=\"BUTNOK\""), std::string::npos) << Page;
}

TEST(MasterTemplate, HeadAndBodyGoIntoTheMaster) {
  const std::string T = "<html><head><title>t</title></head><BODY a=1>inner</BODY></html>";
  // $body matches in any case and is replaced by the inner text of the template's body, without
  // the body's attributes. The template's head content goes before the master's </HEAD>, keeping
  // the master's spelling.
  EXPECT_EQ(KXMergeMasterTemplate(T, "<HTML><Head><meta x></HEAD><body>[$body|$BODY]</body></HTML>"),
            "<HTML><Head><meta x><title>t</title></HEAD><body>[inner|inner]</body></HTML>");
  // A master without a head gets "<HEAD>...</HEAD>" right after its html tag.
  EXPECT_EQ(KXMergeMasterTemplate(T, "<html lang=pl><body>$Body</body>"),
            "<html lang=pl><HEAD><title>t</title></HEAD><body>inner</body>");
  // With no head and no body in the template, the head is empty and $body becomes nothing.
  EXPECT_EQ(KXMergeMasterTemplate("no elements", "$body!"), "<HEAD></HEAD>!");
  try {
    // An opened head with no closing tag throws EKXException.
    KXMergeMasterTemplate("<head>x<body></body>", "$body");
    ADD_FAILURE();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Can't find </HEAD> tag in the template");
  }
  try {
    // An opened body with no closing tag throws as well.
    KXMergeMasterTemplate("<head></head><body>x", "$body");
    ADD_FAILURE();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Can't find </BODY> tag in the template");
  }
}

TEST_F(TemplateTest, AnEditShowsOnTheNextRenderAndAnUnchangedFileIsReadOnce) {
  RenderTemplate("<body>one {%KXEdit2%}</body>");
  // Taken after the first render. The two renders that follow must be served without reading the
  // disk.
  const uint64_t Reads = KXTemplateCache().DiskReads();
  EXPECT_TRUE(BodyOf(Render()).starts_with("one " + kEdit2));
  EXPECT_TRUE(BodyOf(Render()).starts_with("one " + kEdit2));
  EXPECT_EQ(KXTemplateCache().DiskReads(), Reads);
  // The tags found in the old text go with it: the edited file places its own control.
  const std::string Edited = RenderTemplate("<body>two, longer {%KXEdit3%}</body>");
  EXPECT_TRUE(BodyOf(Edited).starts_with("two, longer <input type=\"text\" class=\"KXEDIT3CSS\"")) << Edited;
  EXPECT_EQ(Edited.find("name=\"KXEDIT2\""), std::string::npos);
  // The same unchanged file read under the other tag syntax has no tags.
  Layout->SetTagType(ttTovrin);
  EXPECT_EQ(BodyOf(Render()), "two, longer {%KXEdit3%}");
  EXPECT_EQ(KXTemplateCache().DiskReads(), Reads + 1);
}

TEST_F(TemplateTest, NothingOutsideTheTemplateFolderIsRead) {
  // The file is written outside the Templates folder.
  std::ofstream(Scope.AppFolder() + "/secret.html") << "<body>secret</body>";
  // A link inside the folder that points outside it makes the render throw.
  std::filesystem::create_symlink(Scope.AppFolder() + "/secret.html", Scope.Controller().TemplateDir() + "KXTplForm.html");
  EXPECT_THROW(Render(), EKXException);
  // A relative default name that leaves the folder throws too.
  Layout->Templates().SetDefault("../secret.html");
  EXPECT_THROW(Render(), EKXException);
}

}  // namespace
