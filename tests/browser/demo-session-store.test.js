'use strict';
// The demonstration with a session store, restarted while a user is half-way through the login
// form: the next click is answered by the new process with the second form, and the browser saw
// nothing of the restart but that click's answer.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');

const kDemo = process.env.KX_DEMO_EXECUTABLE || path.resolve(__dirname, '../../build/bin/kexalo-demo');

let Chromium = null;
let Store = null;
before(async () => {
  Store = fs.mkdtempSync(path.join(os.tmpdir(), 'kx-session-store-'));
  Chromium = await LaunchSharedBrowser();
});
after(async () => {
  if (Chromium) await Chromium.Close();
  if (Store) fs.rmSync(Store, { recursive: true, force: true });
});

async function Settled(APage) {
  await APage.waitForLoadState('load');
  const Locker = APage.locator('#KXLocker');
  if (await Locker.count()) await Locker.waitFor({ state: 'hidden' });
}

test('a session goes on across a restart with nothing seen but the next answer', async () => {
  let Demo = await StartServerProcess(kDemo, 'kexalo-demo', ['--session-store=' + Store]);
  const Port = new URL(Demo.Base).port;
  const Context = await Chromium.NewContext();
  const Page = await Context.newPage();
  const Problems = [];
  Page.on('pageerror', (E) => Problems.push('script error: ' + E.message));
  Page.on('dialog', (D) => { Problems.push('dialog: ' + D.message()); D.dismiss().catch(() => {}); });
  const Loads = [];
  Page.on('framenavigated', (F) => { if (F === Page.mainFrame()) Loads.push(F.url()); });
  try {
    await Page.goto(Demo.Base + '/');
    await Page.locator('#KXEDIT2').waitFor();
    await Settled(Page);
    await Page.locator('#KXEDIT2').fill('kqzv');
    await Page.locator('#KXEDIT3').fill('kqzv');

    await Demo.Close();   // SIGTERM: every session is written, none is closed
    Demo = null;
    Demo = await StartServerProcess(kDemo, 'kexalo-demo', ['--session-store=' + Store, '--port=' + Port]);
    const LoadsBefore = Loads.length;

    await Page.locator('#KXBUTTON3').click();
    await Page.locator('#KXBUTTON1').waitFor();
    await Settled(Page);
    assert.equal(await Page.locator('#KXBUTTON1').inputValue(), 'Powrót');
    assert.ok(Loads.length - LoadsBefore <= 1, 'pages loaded after the restart: ' + Loads.slice(LoadsBefore).join(', '));
    await Page.locator('#KXBUTTON1').click();
    await Page.locator('#KXEDIT2').waitFor();
    await Settled(Page);
    assert.deepEqual(Problems, []);
  } finally {
    await SaveScreenshot(Page, 'demo session store');
    await Context.close();
    if (Demo) await Demo.Close();
  }
});
