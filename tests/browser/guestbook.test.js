'use strict';
// The guestbook example end to end: its form and its signing region come from a designer's files.
// The executable runs from a copy of its folder, so a test may edit a template as a designer would.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');

const kGuestbook = process.env.KX_GUESTBOOK_EXECUTABLE || path.resolve(__dirname, '../../build/bin/guestbook');

let AppDir = null;
let Server = null;
let Chromium = null;
before(async () => {
  AppDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kx-guestbook-'));
  fs.copyFileSync(kGuestbook, path.join(AppDir, 'guestbook'));
  fs.chmodSync(path.join(AppDir, 'guestbook'), 0o755);
  fs.cpSync(path.join(path.dirname(kGuestbook), 'guestbook-templates'), path.join(AppDir, 'guestbook-templates'),
    { recursive: true });
  Server = await StartServerProcess(path.join(AppDir, 'guestbook'), 'the guestbook');
  Chromium = await LaunchSharedBrowser();
});
after(async () => {
  if (Chromium) await Chromium.Close();
  if (Server) await Server.Close();
  if (AppDir) fs.rmSync(AppDir, { recursive: true, force: true });
});

// A fresh context per test (its own session, in the language given); script errors and dialogs
// fail the test; the page is saved as it was at the end.
async function WithGuestbook(ATestContext, ALocale, ABody) {
  const Context = await Chromium.Browser.newContext({ viewport: { width: 800, height: 600 }, locale: ALocale });
  const Page = await Context.newPage();
  const Problems = [];
  Page.on('pageerror', (E) => Problems.push('script error: ' + E.message));
  Page.on('dialog', (D) => { Problems.push('dialog: ' + D.message()); D.dismiss().catch(() => {}); });
  try {
    await ABody(Page);
    assert.deepEqual(Problems, []);
  } finally {
    await SaveScreenshot(Page, 'guestbook ' + ATestContext.name);
    await Context.close();
  }
}

async function Settled(APage) {
  await APage.waitForLoadState('load');
  const Locker = APage.locator('#KXLocker');
  if (await Locker.count()) await Locker.waitFor({ state: 'hidden' });
}

async function Open(APage) {
  await APage.goto(Server.Base + '/');
  await APage.locator('#NAMEEDIT').waitFor();
  await Settled(APage);
}

async function Sign(APage, AName, AMessage) {
  await APage.locator('#NAMEEDIT').fill(AName);
  await APage.locator('#MESSAGEEDIT').fill(AMessage);
  await APage.evaluate(() => { window.KXTestOldPage = true; });
  const Posted = APage.waitForResponse((R) => R.request().method() === 'POST' && R.frame() === APage.mainFrame());
  await APage.locator('#SIGNBUTTON').click();
  await Posted;
  await APage.waitForFunction(() => !window.KXTestOldPage);
  await Settled(APage);
}

test('the templated form posts its values and runs its handler as a coordinate page does', async (t) => {
  await WithGuestbook(t, 'en-GB', async (Page) => {
    await Open(Page);
    assert.equal(await Page.title(), 'Guestbook');
    assert.equal(await Page.locator('h1').textContent(), 'Guestbook');
    assert.deepEqual((await Page.locator('label').allTextContents()).map((T) => T.trim()), ['Name', 'Message']);
    // The page ran its start-up code: the client objects exist and the lock is gone.
    assert.equal(await Page.evaluate(() => typeof NAMEEDITKXCL === 'object' && NAMEEDITKXCL !== null), true);
    await Sign(Page, 'Ada', 'Hello <there>');
    assert.equal(await Page.locator('.entries').textContent(), 'Ada: Hello <there>');
    assert.equal(await Page.locator('#COUNT').textContent(), '1');
    assert.equal(await Page.locator('#NAMEEDIT').inputValue(), 'Ada');
    assert.equal(await Page.locator('#MESSAGEEDIT').inputValue(), '');
    await Sign(Page, 'Grace', 'Second');
    assert.equal(await Page.locator('#COUNT').textContent(), '2');
  });
});

// The form has no title of its own: each template's title stays.
test('a Polish browser gets the Polish variant of the template', async (t) => {
  await WithGuestbook(t, 'pl-PL', async (Page) => {
    await Open(Page);
    assert.equal(await Page.title(), 'Księga gości');
    assert.equal(await Page.locator('h1').textContent(), 'Księga gości');
    // the region's template has its own Polish variant
    assert.deepEqual((await Page.locator('label').allTextContents()).map((T) => T.trim()), ['Imię', 'Wiadomość']);
  });
});

test('an edit to the template file shows on the next request', async (t) => {
  const File = path.join(AppDir, 'guestbook-templates', 'Guestbook.html');
  const Before = fs.readFileSync(File, 'utf8');
  await WithGuestbook(t, 'en-GB', async (Page) => {
    await Open(Page);
    fs.writeFileSync(File, Before.replace('<h1>Guestbook</h1>', '<h1>Guestbook, edited</h1>'));
    await Sign(Page, 'Ada', 'Again');
    assert.equal(await Page.locator('h1').textContent(), 'Guestbook, edited');
  });
  fs.writeFileSync(File, Before);
});
