'use strict';
// The demonstration with --keep-alive: Chromium fetches a page's scripts and images over kept
// connections, so a login round trip costs fewer connections than requests, and every answer is
// framed well enough for the next one on the same connection to be read.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');

const kDemo = process.env.KX_DEMO_EXECUTABLE || path.resolve(__dirname, '../../build/bin/kexalo-demo');

let Demo = null;
let Chromium = null;
before(async () => {
  Demo = await StartServerProcess(kDemo, 'kexalo-demo', ['--keep-alive']);
  Chromium = await LaunchSharedBrowser();
});
after(async () => {
  if (Chromium) await Chromium.Close();
  if (Demo) await Demo.Close();
});

async function Settled(APage) {
  await APage.waitForLoadState('load');
  const Locker = APage.locator('#KXLocker');
  if (await Locker.count()) await Locker.waitFor({ state: 'hidden' });
}

test('a login round trip loads over fewer connections than requests', async (t) => {
  const Context = await Chromium.NewContext();
  const Page = await Context.newPage();
  const Problems = [];
  Page.on('pageerror', (E) => Problems.push('script error: ' + E.message));
  Page.on('dialog', (D) => { Problems.push('dialog: ' + D.message()); D.dismiss().catch(() => {}); });
  // the browser's own record of the connection each answer came over
  const Network = await Context.newCDPSession(Page);
  await Network.send('Network.enable');
  const Connections = [];
  Network.on('Network.responseReceived', (E) => {
    if (E.response.url.startsWith(Demo.Base) && !E.response.fromDiskCache && !E.response.fromMemoryCache)
      Connections.push(E.response.connectionId);
  });
  try {
    await Page.goto(Demo.Base + '/');
    await Page.locator('#KXEDIT2').waitFor();
    await Settled(Page);
    await Page.locator('#KXEDIT2').fill('kqzv');
    await Page.locator('#KXEDIT3').fill('kqzv');
    await Page.locator('#KXBUTTON3').click();
    await Page.locator('#KXBUTTON1').waitFor();
    await Settled(Page);
    assert.equal(await Page.locator('#KXBUTTON1').inputValue(), 'Powrót');
    await Page.locator('#KXBUTTON1').click();
    await Page.locator('#KXEDIT2').waitFor();
    await Settled(Page);
    assert.deepEqual(Problems, []);
    const Distinct = new Set(Connections).size;
    assert.ok(Connections.length >= 5, 'requests seen: ' + Connections.length);
    assert.ok(Distinct < Connections.length,
      Connections.length + ' requests over ' + Distinct + ' connections');
    t.diagnostic(Connections.length + ' requests over ' + Distinct + ' connections');
  } finally {
    await SaveScreenshot(Page, 'demo keep-alive');
    await Context.close();
  }
});
