'use strict';
// The tab control against the real server: a tab shows its page at once by mouse or by the arrow
// keys, the switch is reported as a callback with the fields of the pages, and a handler's switch
// shows its page in place.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { BrowserSuite, SaveScreenshot, StartFixture } = require('./support/harness');
const { OpenFixtureForm, WaitResult } = require('./support/fixture-pages');

const Suite = BrowserSuite(StartFixture);
before(Suite.Setup);
after(Suite.Teardown);

// The captions of the shown pages' tabs and which tab is selected.
function State(APage) {
  return APage.evaluate(() => ({
    Selected: Array.from(document.querySelectorAll('#KXTABS [role=tab]')).filter((T) => T.getAttribute('aria-selected') === 'true')
      .map((T) => T.textContent),
    Shown: Array.from(document.querySelectorAll('#KXTABS [role=tabpanel]')).filter((P) => getComputedStyle(P).display !== 'none')
      .map((P) => P.id),
    Focused: document.activeElement ? document.activeElement.id : null,
  }));
}

test('server: tabs switch pages by mouse and keyboard, and a handler switches them back in place', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenFixtureForm(Page, Suite.Server.Base, 'tabs', 'Tabs fixture');
    await Page.evaluate(() => { window.KXTestMark = 'same page'; });
    assert.deepEqual(await State(Page), { Selected: ['General'], Shown: ['KXGENERAL'], Focused: await Page.evaluate(() => document.activeElement.id) });

    await Page.click('#KXTABS_TAB1');
    assert.equal(await WaitResult(Page), 'page 1 name=[]');
    assert.deepEqual((await State(Page)).Shown, ['KXPEOPLE']);
    await Page.fill('#KXNAME', 'Ada');
    // The keyboard: back on the strip, the right arrow moves to the next tab and shows its page.
    await Page.focus('#KXTABS_TAB1');
    await Page.keyboard.press('ArrowRight');
    assert.deepEqual(await State(Page), { Selected: ['More'], Shown: ['KXMORE'], Focused: 'KXTABS_TAB2' });
    assert.equal(await WaitResult(Page, 'page 1 name=[]'), 'page 2 name=[Ada]');
    await SaveScreenshot(Page, 'tabs on the third page');

    await Page.click('#KXFIRST');
    assert.equal(await WaitResult(Page, 'page 2 name=[Ada]'), 'back to the first');
    await Page.waitForFunction(() => document.getElementById('KXTABS_TAB0').getAttribute('aria-selected') === 'true');
    assert.deepEqual((await State(Page)).Shown, ['KXGENERAL']);
    assert.equal(await Page.inputValue('#KXTABS_PAGE'), '0');
    await Page.keyboard.press('End');   // the focus stayed on the button, not on the strip
    assert.deepEqual((await State(Page)).Selected, ['General']);
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    assert.deepEqual(Errors, []);
  });
});
