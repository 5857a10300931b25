'use strict';
// The claim example in Chromium: the three steps with a date picked and checked in place, a photo
// uploaded, the browser's Back button and the wizard's own, the claim saved; then the insurer's
// pages for a session that has gone, a server error and a browser without JavaScript.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');
const { WaitReady } = require('./support/fixture-pages');
const { ExpectAccessible } = require('./support/axe');

const kClaim = process.env.KX_CLAIM_EXECUTABLE || path.resolve(__dirname, '../../build/bin/claim');
const kPhoto = { name: 'crash.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('\xff\xd8\xff\xe0 not really a photo') };

let Chromium = null;
before(async () => { Chromium = await LaunchSharedBrowser(); });
after(async () => { if (Chromium) await Chromium.Close(); });

// A day as the date field posts it, ADays before today.
function DaysAgo(ADays) {
  const D = new Date();
  D.setDate(D.getDate() - ADays);
  const Two = (N) => String(N).padStart(2, '0');
  return D.getFullYear() + '-' + Two(D.getMonth() + 1) + '-' + Two(D.getDate());
}

async function WithClaim(ATestContext, ABody, AContextOptions = {}) {
  const Server = await StartServerProcess(kClaim, 'the claim example');
  const Context = await Chromium.NewContext(AContextOptions);
  const Page = await Context.newPage();
  const Errors = [];
  Page.on('pageerror', (E) => Errors.push(E.message));
  const State = { Server };
  try {
    await ABody(Page, State);
    assert.deepEqual(Errors, []);
  } finally {
    await SaveScreenshot(Page, 'example claim ' + ATestContext.name);
    await Context.close();
    await State.Server.Close();
  }
}

const Text = (APage, ASelector) => APage.evaluate((S) => document.querySelector(S).textContent, ASelector);

async function Click(APage, ASelector, ATitle) {
  await Promise.all([APage.waitForNavigation(), APage.click(ASelector)]);
  await WaitReady(APage, ATitle);
}

test('example: a claim through its steps, with the browser\'s Back and the wizard\'s, then sent', async (t) => {
  await WithClaim(t, async (Page, State) => {
    await Page.goto(State.Server.Base + '/');
    await WaitReady(Page, 'Your claim: what happened');
    await ExpectAccessible(Page, 'the details step');

    await Page.fill('#POLICY', 'QM-20417');
    // A date in the future: checked as the field is left, said at once and marked on the field.
    await Page.fill('#INCIDENTDATE', DaysAgo(-2));
    await Page.focus('#DESCRIPTION');
    await Page.waitForFunction(() => /must be on or before/.test(document.getElementById('PROBLEM').textContent));
    assert.equal(await Page.getAttribute('#INCIDENTDATE', 'aria-invalid'), 'true');
    assert.equal(await Page.getAttribute('#PROBLEM', 'role'), 'status');
    await Page.fill('#INCIDENTDATE', DaysAgo(3));
    await Page.focus('#DESCRIPTION');
    await Page.waitForFunction(() => document.getElementById('PROBLEM').textContent === '');
    assert.equal(await Page.getAttribute('#INCIDENTDATE', 'aria-invalid'), null);
    await Page.check('input[name=KIND_INPUT][value="0"]');
    await Page.fill('#DESCRIPTION', 'The washing machine leaked.');
    await Click(Page, '#NEXT', 'Your claim: photos');
    await ExpectAccessible(Page, 'the photo step');

    await Page.frameLocator('#PHOTO').locator('input[type=file]').setInputFiles(kPhoto);
    await Click(Page, '#NEXT', 'Your claim: check and send');
    assert.equal(await Text(Page, '#SUMPHOTOS'), 'crash.jpg');
    assert.equal(await Text(Page, '#SUMPOLICY'), 'QM-20417');
    await ExpectAccessible(Page, 'the summary');

    // The browser's Back: every page goes forward again at once, so the visitor stays where the
    // server is and nothing is posted twice.
    await Page.goBack().catch(() => {});
    await WaitReady(Page, 'Your claim: check and send');
    assert.equal(await Text(Page, '#SUMPHOTOS'), 'crash.jpg');

    // The wizard's Back, twice: everything as typed.
    await Click(Page, '#BACK', 'Your claim: photos');
    assert.match(await Text(Page, '#ATTACHED'), /^1 attached: crash\.jpg$/);
    await Click(Page, '#BACK', 'Your claim: what happened');
    assert.equal(await Page.inputValue('#POLICY'), 'QM-20417');
    assert.equal(await Page.inputValue('#INCIDENTDATE'), DaysAgo(3));
    assert.equal(await Page.isChecked('input[name=KIND_INPUT][value="0"]'), true);
    assert.equal(await Page.inputValue('#DESCRIPTION'), 'The washing machine leaked.');

    await Click(Page, '#NEXT', 'Your claim: photos');
    await Click(Page, '#NEXT', 'Your claim: check and send');
    assert.equal(await Text(Page, '#SUMPHOTOS'), 'crash.jpg', 'the photo once, not again');
    await Click(Page, '#SUBMIT', 'Your claim is on its way');
    const Reference = await Text(Page, '#REFERENCE');
    assert.match(Reference, /^CL-[A-Z0-9]{6}$/);
    await ExpectAccessible(Page, 'the confirmation');
    const Folder = path.join(State.Server.WorkDir, 'claims', Reference);
    assert.deepEqual(fs.readdirSync(Folder).sort(), ['claim.txt', 'crash.jpg']);
    assert.equal(fs.readFileSync(path.join(Folder, 'crash.jpg')).toString('latin1'), kPhoto.buffer.toString('latin1'));
  });
});

test('example: the insurer\'s pages for a session that has gone, an error and no JavaScript', async (t) => {
  await WithClaim(t, async (Page, State) => {
    await Page.goto(State.Server.Base + '/');
    await WaitReady(Page, 'Your claim: what happened');
    await Page.fill('#POLICY', 'QM-20417');
    await Page.fill('#INCIDENTDATE', DaysAgo(1));
    // The server forgets every session when it starts again, as it does with one that expired.
    const Port = new URL(State.Server.Base).port;
    await State.Server.Close();
    State.Server = await StartServerProcess(kClaim, 'the claim example again', ['--port=' + Port]);
    await Page.click('#NEXT');
    await Page.waitForFunction(() => document.title === 'Quillon Mutual claims: your session has ended');
    assert.match(await Text(Page, 'h1'), /this claim form was closed/);
    await ExpectAccessible(Page, 'the time-out page');
    await Page.click('a.start');
    await WaitReady(Page, 'Your claim: what happened');

    const Session = await Page.evaluate(() => GAppID);
    await Page.goto(State.Server.Base + '/EXEC/99999999999/' + Session);
    await Page.waitForFunction(() => document.title === 'Quillon Mutual claims: something went wrong');
    await ExpectAccessible(Page, 'the error page');
    await Page.goto(State.Server.Base + '/nothing/here');
    assert.equal(await Page.title(), 'Quillon Mutual claims: page not found');
    // axe needs script: the page for browsers without it is checked here, reached below.
    await Page.goto(State.Server.Base + '/files/nojs.html');
    await ExpectAccessible(Page, 'the page for browsers without JavaScript');
  });
  await WithClaim(t, async (Page, State) => {
    await Page.goto(State.Server.Base + '/');
    await Page.waitForURL(/\/files\/nojs\.html$/i);
    assert.equal(await Page.title(), 'Quillon Mutual claims: JavaScript needed');
  }, { javaScriptEnabled: false });
});
