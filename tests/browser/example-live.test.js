'use strict';
// The live-update example in Chromium: pages change without any input of their own. Two browsers
// (contexts with their own cookies, so two sessions) show a click of either within a second; the
// clock ticks; a job's progress moves while it runs; a cut wait comes back without a repeat.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');
const { WaitReady } = require('./support/fixture-pages');

const kLive = process.env.KX_LIVE_EXECUTABLE || path.resolve(__dirname, '../../build/bin/live');
let Server = null;
let Browser = null;

before(async () => {
  Server = await StartServerProcess(kLive, 'the live-update example');
  Browser = await LaunchSharedBrowser();
});
after(async () => {
  if (Browser) await Browser.Close();
  if (Server) await Server.Close();
});

const Text = (APage, AId) => APage.evaluate((Id) => document.getElementById(Id).textContent, AId);

// A page in a context (a browser) of its own, its load counted.
async function OpenPage() {
  const Context = await Browser.NewContext();
  const Page = await Context.newPage();
  const Errors = [];
  Page.on('pageerror', (E) => Errors.push(E.message));
  let Loads = 0;
  Page.on('load', () => { Loads++; });
  await Page.goto(Server.Base + '/');
  await WaitReady(Page, 'Live updates');
  return { Context, Page, Errors, Loads: () => Loads };
}

test('example: a click in one browser shows in the other within a second, the clock ticks and a job moves ' +
  'its progress, without any input or page load there', async (t) => {
  const A = await OpenPage();
  const B = await OpenPage();
  try {
    const LoadsA = A.Loads(), LoadsB = B.Loads();
    await A.Page.evaluate(() => { window.KXTestMark = 'same page'; });
    await B.Page.evaluate(() => { window.KXTestMark = 'same page'; });
    const Before = Number((await Text(B.Page, 'COUNT')).match(/\d+$/)[0]);

    await A.Page.click('#COUNTBUTTON');
    const Clicked = Date.now();
    await B.Page.waitForFunction((N) => document.getElementById('COUNT').textContent === 'Clicks in every window: ' + N,
      Before + 1, { timeout: 1000 });
    assert.ok(Date.now() - Clicked < 1000);

    const Time = await Text(B.Page, 'CLOCK');
    await B.Page.waitForFunction((T) => document.getElementById('CLOCK').textContent !== T, Time, { timeout: 3000 });
    assert.match(await Text(B.Page, 'CLOCK'), /^Server time: \d\d:\d\d:\d\d$/);

    await B.Page.click('#JOBBUTTON');
    await B.Page.waitForFunction(() => / 30%$/.test(document.getElementById('PROGRESS').textContent), null, { timeout: 5000 });
    assert.equal(await B.Page.isDisabled('#JOBBUTTON'), true, 'the job still runs');
    await B.Page.waitForFunction(() => / 100%$/.test(document.getElementById('PROGRESS').textContent), null, { timeout: 10000 });
    assert.equal(await B.Page.isDisabled('#JOBBUTTON'), false);

    for (const P of [A, B]) {
      assert.equal(await P.Page.evaluate(() => window.KXTestMark), 'same page');
      assert.deepEqual(P.Errors, []);
    }
    assert.equal(A.Loads(), LoadsA);
    assert.equal(B.Loads(), LoadsB);
  } finally {
    await SaveScreenshot(B.Page, t.name);
    await A.Context.close();
    await B.Context.close();
  }
});

test('example: a wait cut off mid-way comes back quietly, and nothing is lost or applied twice', async (t) => {
  const A = await OpenPage();
  const B = await OpenPage();
  try {
    // Every live answer B applies is counted; its waiting request is cut by the network once.
    await B.Page.evaluate(() => {
      window.KXApplied = [];
      const Apply = window.KXLiveApply;
      window.KXLiveApply = (ADocument) => { window.KXApplied.push(KXLiveSeqOf(ADocument)); Apply(ADocument); };
    });
    // The first answer is taken by the test and the connection reset: the server sent it, the
    // page never had it.
    let Cut = 0;
    await B.Context.route('**/push/**', async (Route) => {
      if (Cut++ > 0) return Route.continue();
      await Route.fetch({ timeout: 0 }).catch(() => {});
      return Route.abort('connectionreset');
    });
    await B.Page.evaluate(() => { if (GKXLiveState.Request) GKXLiveState.Request.abort(); });
    const Before = Number((await Text(B.Page, 'COUNT')).match(/\d+$/)[0]);
    for (let I = 1; I <= 3; I++) {
      await A.Page.click('#COUNTBUTTON');
      await A.Page.waitForFunction((N) => document.getElementById('COUNT').textContent.endsWith(' ' + N), Before + I);
    }
    await B.Page.waitForFunction((N) => document.getElementById('COUNT').textContent === 'Clicks in every window: ' + N,
      Before + 3, { timeout: 10000 });
    const Applied = await B.Page.evaluate(() => window.KXApplied);
    assert.ok(Cut >= 2, 'the page asked again after the cut');
    assert.deepEqual(Applied, [...new Set(Applied)].sort((X, Y) => X - Y), 'each answer once, in order');
    assert.deepEqual(B.Errors, []);
  } finally {
    await SaveScreenshot(B.Page, t.name);
    await A.Context.close();
    await B.Context.close();
  }
});
