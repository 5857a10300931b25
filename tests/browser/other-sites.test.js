'use strict';
// What another site can do to a visitor's session through the visitor's own browser: a page on
// another port posting a form to the application is refused while the application's own page
// acts; a picture a visitor uploaded, kept by the application and opened on its own, runs none of
// the script it carries.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { BrowserSuite, StartFixture, StartServer } = require('./support/harness');
const { OpenFixtureForm, WaitResult } = require('./support/fixture-pages');

const Suite = BrowserSuite(StartFixture);
let Elsewhere = null;
before(async () => {
  await Suite.Setup();
  Elsewhere = await StartServer();   // 127.0.0.1 too, on another port: another site to the browser
});
after(async () => {
  if (Elsewhere) await Elsewhere.Close();
  await Suite.Teardown();
});

test('a form another site posts to the session is refused; the application\'s own page acts', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenFixtureForm(Page, Suite.Server.Base, 'upload', 'Upload fixture');
    const Action = await Page.evaluate(() => getSubmitForm().action);
    const Hostile = Elsewhere.AddPage('/hostile.html', '<html><body><form method="post" action="' + Action + '">' +
      '<input name="KXEDIT1" value="from elsewhere"><input name="KX_Action" value="KXSEND">' +
      '<input name="KX_ActionParam" value=""></form><script>document.forms[0].submit()</script></body></html>');
    const Other = await Suite.Browser.Context.newPage();
    try {
      const Answered = Other.waitForResponse((R) => R.url() === Action);
      await Other.goto(Hostile);
      const Refused = await Answered;
      assert.equal(Refused.status(), 403);
      assert.match(await Refused.text(), /^Refused: a request from another site cannot act on this application's sessions\.$/);
    } finally {
      await Other.close();
    }
    // the handler never ran: the session's own click is the first it sees, and the edit is as typed here
    await Page.fill('#KXEDIT1', 'typed here');
    await Page.click('#KXSEND');
    assert.match(await WaitResult(Page), /edit1=\[typed here\]$/);
    assert.deepEqual(Errors, []);
  });
});

test('an uploaded picture with script in it, opened on its own, runs nothing', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenFixtureForm(Page, Suite.Server.Base, 'upload', 'Upload fixture');
    const Svg = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">' +
      '<script>document.documentElement.setAttribute("data-ran", document.cookie + "|" + location.origin)</script></svg>';
    await Page.frame({ name: 'KXFILE1' }).setInputFiles('input[type=file]',
      { name: 'drawing.svg', mimeType: 'image/svg+xml', buffer: Buffer.from(Svg) });
    await Page.click('#KXSEND');
    const Kept = / kept=(\S+\.svg)$/.exec(await WaitResult(Page));
    assert.ok(Kept, 'the application kept the picture');
    const Opened = await Suite.Browser.Context.newPage();
    try {
      const Answer = await Opened.goto(new URL(Kept[1], Suite.Server.Base).href);
      assert.equal(Answer.status(), 200);
      assert.equal(await Opened.evaluate(() => document.documentElement.getAttribute('data-ran')), null);
    } finally {
      await Opened.close();
    }
    assert.deepEqual(Errors, []);
  });
});
