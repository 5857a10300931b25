'use strict';
// Every example checked with axe-core against WCAG 2.1 A and AA in Chromium: its first page and
// the pages and states a user reaches from it. The gallery also tells assistive technology when
// it is busy and what its handlers did.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');
const { WaitReady } = require('./support/fixture-pages');
const { ExpectAccessible } = require('./support/axe');

const kBuilt = (AEnv, AName) => process.env[AEnv] || path.resolve(__dirname, '../../build/bin', AName);

let Chromium = null;
before(async () => { Chromium = await LaunchSharedBrowser(); });
after(async () => { if (Chromium) await Chromium.Close(); });

// Starts the example, opens its first page in a fresh context and runs ABody; the server stops after.
async function WithExample(ATestContext, AExecutable, ATitle, ABody, AServerOptions = {}) {
  const Server = await StartServerProcess(AExecutable, ATitle, [], AServerOptions);
  const Context = await Chromium.NewContext();
  const Page = await Context.newPage();
  const Errors = [];
  Page.on('pageerror', (E) => Errors.push(E.message));
  try {
    await Page.goto(Server.Base + '/');
    await WaitReady(Page, ATitle);
    await ABody(Page);
    assert.deepEqual(Errors, []);
  } finally {
    await SaveScreenshot(Page, 'accessibility ' + ATestContext.name);
    await Context.close();
    await Server.Close();
  }
}

test('the controls gallery, with its hidden region shown and a choice made', async (t) => {
  await WithExample(t, kBuilt('KX_CONTROLS_EXECUTABLE', 'controls'), 'Kexalo controls', async (Page) => {
    assert.equal(await Page.getAttribute('html', 'lang'), 'en');
    await ExpectAccessible(Page, 'the gallery');
    // An answer held back: the page says it is busy until it is applied, and the status line is
    // a live region that reads the outcome out.
    await Page.route('**/callback/**', async (Route) => { await new Promise((R) => setTimeout(R, 400)); await Route.continue(); });
    await Page.click('#NEWSLETTER_CHKBCAPTION');
    await Page.waitForFunction(() => document.body.getAttribute('aria-busy') === 'true');
    await Page.waitForFunction(() => document.getElementById('STATUS').textContent === 'You will get the newsletter.');
    await Page.waitForFunction(() => !document.body.hasAttribute('aria-busy'));
    assert.equal(await Page.getAttribute('#STATUS', 'role'), 'status');
    await Page.unroute('**/callback/**');
    // A control's status text, once shown in the status bar, is read out.
    await Page.focus('#MOREBUTTON');
    assert.equal(await Page.textContent('#KXLiveStatus[role=status]'), 'Shows a coupon field');
    await Page.click('#MOREBUTTON');
    await Page.waitForSelector('#COUPONEDIT', { state: 'visible' });
    await Page.selectOption('#COUNTRY', '0');
    await Page.waitForFunction(() => document.querySelectorAll('#CITIES option').length === 4);
    await ExpectAccessible(Page, 'the gallery with its region and cities');
  });
});

test('hello, its greeting and its about form', async (t) => {
  await WithExample(t, kBuilt('KX_HELLO_EXECUTABLE', 'hello'), 'Hello', async (Page) => {
    await ExpectAccessible(Page, 'the hello form');
    await Page.fill('#NAMEEDIT', 'Ada');
    await Promise.all([Page.waitForNavigation(), Page.click('#GREETBUTTON')]);
    await WaitReady(Page, 'Hello');
    await ExpectAccessible(Page, 'the greeting');
    await Promise.all([Page.waitForNavigation(), Page.click('#ABOUTBUTTON')]);
    await WaitReady(Page, 'About');
    await ExpectAccessible(Page, 'the about form');
  });
});

test('the guestbook laid out by its templates', async (t) => {
  await WithExample(t, kBuilt('KX_GUESTBOOK_EXECUTABLE', 'guestbook'), 'Guestbook', async (Page) => {
    await ExpectAccessible(Page, 'the guestbook');
  });
});

test('the task list with tasks in its grid, and a task in its own form', async (t) => {
  await WithExample(t, kBuilt('KX_TASKS_EXECUTABLE', 'kexalo-tasks'), 'Tasks', async (Page) => {
    await ExpectAccessible(Page, 'the empty task list');
    for (const Title of ['Buy milk', 'Write the report']) {
      await Page.fill('#KXNEWTASK', Title);
      await Page.click('#KXADD');
      await Page.waitForFunction((T) => document.getElementById('KXTASKS').textContent.includes(T), Title);
    }
    await ExpectAccessible(Page, 'the task list with tasks');
    await Page.click('#KXTASKS_R0_C3');   // the first task's details link
    await WaitReady(Page, 'Task');
    await ExpectAccessible(Page, 'the task form');
  }, { OwnAppFolder: true });
});

test('the claim wizard, its steps and its confirmation', async (t) => {
  await WithExample(t, kBuilt('KX_CLAIM_EXECUTABLE', 'claim'), 'Your claim: what happened', async (Page) => {
    await ExpectAccessible(Page, 'the details step');
    await Page.fill('#POLICY', 'QM-1');
    await Page.fill('#INCIDENTDATE', new Date().toISOString().slice(0, 10));
    await Page.check('input[name=KIND_INPUT][value="2"]');
    await Promise.all([Page.waitForNavigation(), Page.click('#NEXT')]);
    await WaitReady(Page, 'Your claim: photos');
    await ExpectAccessible(Page, 'the photo step');
    await Promise.all([Page.waitForNavigation(), Page.click('#NEXT')]);
    await WaitReady(Page, 'Your claim: check and send');
    await ExpectAccessible(Page, 'the summary');
    await Promise.all([Page.waitForNavigation(), Page.click('#SUBMIT')]);
    await WaitReady(Page, 'Your claim is on its way');
    await ExpectAccessible(Page, 'the confirmation');
  });
});
