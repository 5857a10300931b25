'use strict';
// Asynchronous events against the real server: the page changes in place without loading, events
// wait their turn, a handler that shows another form reloads the page onto it, and the progress
// layer covers the page while a slow handler runs.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { BrowserSuite, SaveScreenshot, StartFixture } = require('./support/harness');
const { OpenFixtureForm, WaitReady } = require('./support/fixture-pages');

const Suite = BrowserSuite(StartFixture);
before(Suite.Setup);
after(Suite.Teardown);

const kTitle = 'Callback fixture';

async function OpenCallBackForm(APage, AProgress) {
  const Posts = await OpenFixtureForm(APage, Suite.Server.Base, 'callback' + (AProgress ? '&progress=' + AProgress : ''),
    kTitle);
  // A page load would lose this mark.
  await APage.evaluate(() => { window.KXTestMark = 'same page'; });
  return Posts;
}

function Text(APage, AId) {
  return APage.evaluate((Id) => document.getElementById(Id).textContent, AId);
}

async function WaitText(APage, AId, AText) {
  await APage.waitForFunction(([Id, T]) => document.getElementById(Id).textContent === T, [AId, AText],
    { timeout: 10000 }).catch(async (E) => {
    throw new Error(AId + ' shows "' + await Text(APage, AId) + '", not "' + AText + '": ' + E.message);
  });
}

function Layer(APage) {
  return APage.evaluate(() => document.getElementById('ProgressIndicator').style.visibility);
}

// Callback requests in the order they started and ended.
function RecordCallbacks(APage) {
  const Events = [];
  const Name = (R) => new URL(R.url()).searchParams.get('callback');
  APage.on('request', (R) => { if (/\/callback\//.test(R.url())) Events.push('send ' + Name(R)); });
  APage.on('requestfinished', (R) => { if (/\/callback\//.test(R.url())) Events.push('done ' + Name(R)); });
  return Events;
}

test('server: an asynchronous click changes a label in place and the page keeps calling back', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    const Posts = await OpenCallBackForm(Page);
    let Loads = 0;
    Page.on('framenavigated', (F) => { if (F === Page.mainFrame()) Loads++; });
    const Track = await Page.evaluate(() => GTrackID);
    await Page.click('#KXCLICK');
    await WaitText(Page, 'KXRESULT', 'click 1');
    // The answer moved the page's track id on with the session's: the next click is current too.
    assert.equal(await Page.evaluate(() => GTrackID), Track + 1);
    await Page.click('#KXCLICK');
    await WaitText(Page, 'KXRESULT', 'click 2');
    assert.equal(Loads, 0);
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    assert.ok(Posts.every((P) => /\/callback\//.test(P.Path)), 'only callbacks were posted');
    assert.deepEqual(Errors, []);
  });
});

test('server: an asynchronous change of an edit updates another control', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenCallBackForm(Page);
    await Page.fill('#KXEDIT1', 'łódź & <b>');
    await Page.keyboard.press('Tab');   // the change event fires when the field is left
    await WaitText(Page, 'KXECHO', 'changed:łódź & <b>');
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    assert.deepEqual(Errors, []);
  });
});

test('server: a click while a callback is in flight waits for its answer, then runs', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenCallBackForm(Page);
    const Events = RecordCallbacks(Page);
    await Page.click('#KXSLOW');
    await Page.waitForFunction(() => window.eventProcessing === true);
    await Page.click('#KXCLICK');
    await WaitText(Page, 'KXLOG', 'slow,click');
    await Page.waitForFunction(() => !window.eventProcessing);
    assert.deepEqual(Events, ['send KXSLOW.DoOnAsyncClick', 'done KXSLOW.DoOnAsyncClick',
      'send KXCLICK.DoOnAsyncClick', 'done KXCLICK.DoOnAsyncClick']);
    assert.equal(await Text(Page, 'KXRESULT'), 'click 2');
    assert.deepEqual(Errors, []);
  });
});

test('server: a handler that shows another form makes the page reload onto it', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenCallBackForm(Page);
    await Page.click('#KXSWITCH');
    await WaitReady(Page, 'Submit fixture');
    assert.equal(await Page.evaluate(() => window.KXTestMark), undefined);
    assert.match(new URL(Page.url()).pathname, /^\/EXEC\/\d+\/[a-z0-9]+$/i);
    assert.deepEqual(Errors, []);
  });
});

test('server: in async mode the progress layer covers the page while a callback runs, not a submit', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenCallBackForm(Page, 'pimAsync');
    assert.equal(await Layer(Page), 'hidden');
    await Page.click('#KXSLOW');
    // The layer is shown by the callback's pre-script, a moment after the event starts: wait for
    // both together, while the 800 ms handler still runs.
    await Page.waitForFunction(() => window.eventProcessing === true &&
                               document.getElementById('ProgressIndicator').style.visibility === 'visible');
    await SaveScreenshot(Page, 'progress layer while a callback runs');
    await WaitText(Page, 'KXRESULT', 'slow 1');
    await Page.waitForFunction(() => !window.eventProcessing);
    assert.equal(await Layer(Page), 'hidden');
    assert.equal(await Page.evaluate(() => PreScript), false);   // submits go without it
    assert.deepEqual(Errors, []);
  });
});

test('server: in sync mode the progress layer covers the page while a submit runs, not a callback', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenCallBackForm(Page, 'pimSync');
    await Page.click('#KXCLICK');
    assert.equal(await Layer(Page), 'hidden');
    await WaitText(Page, 'KXRESULT', 'click 1');
    // The submit after a callback carries the track id the callback answered with.
    const Done = Page.waitForNavigation();
    // Clicked from the page itself: the layer is read before the answer replaces the page.
    assert.equal(await Page.evaluate(() => {
      document.getElementById('KXSLOWSUBMIT').click();
      return document.getElementById('ProgressIndicator').style.visibility;
    }), 'visible');
    await SaveScreenshot(Page, 'progress layer while a submit runs');
    await Done;
    await WaitReady(Page, kTitle);
    await WaitText(Page, 'KXLOG', 'click,submitted');
    assert.equal(await Layer(Page), 'hidden');
    assert.deepEqual(Errors, []);
  });
});

test('server: an asynchronous click asks its confirmation, then shows a control the page was rendered without', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenCallBackForm(Page);
    assert.equal(await Page.$('#KXLATER'), null);
    const Events = RecordCallbacks(Page);
    Page.once('dialog', (D) => D.dismiss());
    await Page.click('#KXREVEAL');
    await Page.waitForTimeout(300);
    assert.deepEqual(Events, [], 'a refused confirmation sends nothing');

    Page.once('dialog', (D) => D.accept());
    await Page.click('#KXREVEAL');
    await Page.waitForSelector('#KXLATER', { state: 'visible', timeout: 10000 });
    await Page.waitForFunction(() => document.activeElement && document.activeElement.id === 'KXLATER');
    assert.equal(await Page.inputValue('#KXLATER'), 'shown');
    // The new edit is placed by its own rule and posts like any other.
    assert.deepEqual(await Page.evaluate(() => { const R = document.getElementById('KXLATER').getBoundingClientRect();
      return [R.left, R.top]; }), [110, 202]);
    await Page.fill('#KXLATER', 'typed later');
    await Page.click('#KXREAD');
    await WaitText(Page, 'KXECHO', 'later:typed later');
    // It is inserted once: later answers update it in place.
    await Page.click('#KXCLICK');
    await WaitText(Page, 'KXRESULT', 'click 1');
    assert.equal(await Page.evaluate(() => document.querySelectorAll('[id=KXLATER]').length), 1);
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    await SaveScreenshot(Page, 'control shown by a callback');
    assert.deepEqual(Errors, []);
  });
});
