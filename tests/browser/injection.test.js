'use strict';
// Hostile text in every place the server writes text into a page or a page script: the address of
// an unknown command, each way of showing a message, a new window's address and name, an
// exception, the page that ends the session. No script of the tester's may run, and the text must
// show as it was typed.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { LaunchSharedBrowser, SaveScreenshot, StartFixture } = require('./support/harness');
const { OpenFixtureForm } = require('./support/fixture-pages');

// Quotes of both kinds, the end of a script block, markup, an entity, backslashes and U+2028: each
// escape tries to run KXTesterRan, which the test counts.
const kHostile = 'It\'s "x" </script><script>KXTesterRan(1)</script><img src=x onerror=KXTesterRan(2)>' +
  '\'-KXTesterRan(3)-\' "-KXTesterRan(4)-" &amp; &lt;b&gt; \\ \\\' \\" \u2028 end';
const kShown = kHostile + '\nsecond line';   // the handler adds the second line

let Server = null;
let Chromium = null;
before(async () => {
  Server = await StartFixture();
  Chromium = await LaunchSharedBrowser();
});
after(async () => {
  if (Chromium) await Chromium.Close();
  if (Server) await Server.Close();
});

const Flat = (AText) => String(AText).replace(/\s+/g, ' ').trim();

// A fresh context per case; every page in it (pop-ups too) reports a tester's script to Ran.
async function WithContext(ATestContext, ABody) {
  const Context = await Chromium.NewContext();
  const Ran = [];
  // The command word comes back upper-cased: its escapes call the upper-cased name.
  for (const Name of ['KXTesterRan', 'KXTESTERRAN'])
    await Context.exposeBinding(Name, (ASource, AWhich) => { Ran.push(AWhich); });
  const Page = await Context.newPage();
  Page.on('pageerror', (E) => Ran.push('script error: ' + E.message));
  try {
    await ABody(Context, Page);
    await Page.waitForTimeout(200);   // an image's error handler would have fired by now
    assert.deepEqual(Ran, [], 'a script of the tester ran');
  } finally {
    await SaveScreenshot(Page, 'injection ' + ATestContext.name);
    await Context.close();
  }
}

async function OpenMessageForm(APage) {
  await OpenFixtureForm(APage, Server.Base, 'message', 'Message fixture');
  await APage.fill('#KXTEXT', kHostile);
}

test('injection: an unknown command word comes back as text', async (t) => {
  // The word ends at the first "/" of the path: the hostile text without the end of a script block.
  const Word = kHostile.replace(/\//g, '');
  await WithContext(t, async (Context, Page) => {
    await Page.goto(Server.Base + '/' + encodeURIComponent(Word));
    await Page.waitForFunction(() => document.body && /Unrecognized Command/.test(document.body.innerText));
    const Text = Flat(await Page.evaluate(() => document.body.innerText));
    assert.ok(Text.includes(Flat('Unrecognized Command: : ' + Word.toUpperCase() + ':')), Text);
  });
});

test('injection: an alert and an exception show the message as typed', async (t) => {
  for (const Button of ['#KXALERT', '#KXFAIL']) {
    await WithContext(t, async (Context, Page) => {
      await OpenMessageForm(Page);
      // Dismissed as soon as it shows: the alert runs while the new page loads, and the click
      // waits for that load.
      const Shown = new Promise((resolve) => Page.once('dialog', async (D) => {
        resolve(D.message());
        await D.dismiss();
      }));
      await Page.click(Button);
      assert.equal(await Shown, kShown, Button);
    });
  }
});

test('injection: the message window shows the message as typed', async (t) => {
  await WithContext(t, async (Context, Page) => {
    await OpenMessageForm(Page);
    const Popup = Context.waitForEvent('page');
    await Page.click('#KXWINDOW');
    const Window = await Popup;
    await Window.waitForFunction(() => document.body && document.querySelector('input[name=butnClose]'));
    assert.equal(await Window.evaluate(() => document.querySelector('center').innerText), kShown);
  });
});

test('injection: the message page in the same window, framed or not, shows the message as typed', async (t) => {
  for (const Button of ['#KXSAME', '#KXFRAME']) {
    await WithContext(t, async (Context, Page) => {
      await OpenMessageForm(Page);
      await Page.click(Button);
      await Page.waitForFunction(() => document.title === 'Message');
      const Frame = Page.frames().find((F) => F !== Page.mainFrame());
      const Text = Button === '#KXFRAME' && Frame
        ? await Frame.evaluate(() => document.body.innerText)
        : await Page.evaluate(() => document.getElementById('TEXTMESSAGE').innerText);
      assert.equal(Flat(Text), Flat(kShown), Button);
    });
  }
});

test('injection: a new window opens on the address and name as given', async (t) => {
  await WithContext(t, async (Context, Page) => {
    await OpenMessageForm(Page);
    const Popup = Context.waitForEvent('page');
    await Page.click('#KXOPEN');
    const Window = await Popup;
    await Window.waitForLoadState('load');
    assert.equal(decodeURIComponent(new URL(Window.url()).hash.slice(1)), kHostile);
    assert.equal(await Window.evaluate(() => window.name), 'w' + kHostile);
  });
});

test('injection: the page that ends the session shows the message as typed', async (t) => {
  await WithContext(t, async (Context, Page) => {
    await OpenMessageForm(Page);
    await Page.click('#KXEND');
    await Page.waitForFunction(() => document.body && /second line/.test(document.body.innerText));
    assert.equal(Flat(await Page.evaluate(() => document.body.innerText)), Flat(kShown));
  });
});
