#pragma once
// The tab control: a region whose child regions (tab pages) share its area, one shown at a time
// under a strip of tabs. A click on a tab (or the arrow keys on the strip) shows its page at once
// in the browser; the active page is posted back with the next post, and raised as OnChange (a
// submit) or OnAsyncChange (a callback) when the application handles the switch. A handler that
// sets ActivePage in a callback switches the page in place. HTML 3.2 and WAP clients get the
// active page under a row of submit buttons.
//
//   object KXTabs: TKXTabControl
//     Caption = 'Settings'
//     OnAsyncChange = TabsAsyncChange
//     object KXGeneral: TKXTabPage
//       Caption = 'General'
//       object KXName: TKXEdit ... end
//     end
//     object KXAdvanced: TKXTabPage
//       Caption = 'Advanced'
//     end
//   end
#include <functional>
#include <string>

#include "controls/KXRegion.h"

class TKXTabControl;

class TKXTabPage : public TKXCustomRegion {
public:
  explicit TKXTabPage(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  // The tab control the page is on, or none.
  TKXTabControl* TabControl() const;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;

private:
  std::string FCaption;
};

class TKXTabControl : public TKXCustomRegion, public IKXSubmitControl {
public:
  explicit TKXTabControl(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  // The pages in the order they were placed on the control.
  int PageCount() const;
  TKXTabPage* Pages(int AIndex) const;
  // The page shown: the one set, else the first; none without pages.
  TKXTabPage* ActivePage() const;
  void SetActivePage(TKXTabPage* AValue);
  int ActivePageIndex() const;
  void SetActivePageIndex(int AValue);
  // The strip's accessible name.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  int TabHeight() const { return FTabHeight; }
  void SetTabHeight(int AValue);

  // The user switched pages; on the page the browser posted, the new page is active already.
  std::function<void(TKXComponent* Sender)> OnChange;

  void Notification(TKXComponent* AComponent, TKXOperation AOperation) override;
  void Loaded() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // The active page's index is the control's posted value (in the field <HTMLName>_PAGE).
  bool SupportsInput() override { return FEditable; }
  void RestoreValue(const std::string& AValue) override;
  void ListInputNames(TSkStringList& AList) override;
  bool OwnsInputName(const std::string& AName) override;
  // A switch submitted the page (OnChange); the parameter names the tab of a plain form.
  bool SupportsSubmit() override { return true; }
  void DoSubmit(const std::string& AParam) override;
  std::string GetSubmitParam() const override { return FSubmitParam; }

  // The pages fill the control under the strip.
  void PlacePages();

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  void RenderScripts(TKXComponent40Context& AContext) override;
  void HookAsyncEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) override;
  void ChildInserted(TKXWinControl* AChild) override;

private:
  std::string StripMarkup(bool APlain) const;

  TKXTabPage* FActivePage = nullptr;
  std::string FCaption;
  int FTabHeight = 36;
};
