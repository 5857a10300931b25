'use strict';
// The task list example in Chromium: tasks are added in a category, ticked done (mouse and keyboard) and
// deleted after a confirmation in place, the report runs under the progress layer, and a task is
// edited in its own form and saved back into the grid.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { BrowserSuite, LaunchSharedBrowser, SaveScreenshot, StartServerProcess } = require('./support/harness');
const { WaitReady } = require('./support/fixture-pages');

const kTasks = process.env.KX_TASKS_EXECUTABLE || path.resolve(__dirname, '../../build/bin/kexalo-tasks');
const Suite = BrowserSuite(() => StartServerProcess(kTasks, 'the task list example', [], { OwnAppFolder: true }));
before(Suite.Setup);
after(Suite.Teardown);

const Text = (APage, AId) => APage.evaluate((Id) => document.getElementById(Id).textContent, AId);

async function WaitText(APage, AId, APattern) {
  await APage.waitForFunction(([Id, P]) => new RegExp(P).test(document.getElementById(Id).textContent),
    [AId, APattern.source], { timeout: 10000 }).catch(async (E) => {
    throw new Error(AId + ' shows "' + await Text(APage, AId) + '": ' + E.message);
  });
}

// The grid's rows as "[x] title (category)".
function Rows(APage) {
  return APage.evaluate(() => Array.from(document.querySelectorAll('#KXTASKS tbody tr[id]')).map((R) =>
    (R.querySelector('input[type=checkbox]').checked ? '[x] ' : '[ ] ') + R.cells[1].textContent + ' (' +
    R.cells[2].textContent + ')'));
}

async function AddTask(APage, ATitle, ACategory) {
  await APage.fill('#KXNEWTASK', ATitle);
  if (ACategory) await APage.selectOption('#KXCATEGORY', { label: ACategory });
  await APage.click('#KXADD');
  await WaitText(APage, 'KXHINT', new RegExp('^Added "' + ATitle.replace(/[<>]/g, '.') + '"'));
}

test('example: tasks are added, ticked and deleted in the grid without a page load, then edited in their own form',
  async (t) => {
    await Suite.WithPage(t, async (Page, Errors) => {
      await Page.goto(Suite.Server.Base + '/');
      await WaitReady(Page, 'Tasks');
      await Page.evaluate(() => { window.KXTestMark = 'same page'; });
      assert.match(await Text(Page, 'KXTASKS'), /Nothing to do yet\./);

      await Page.fill('#KXNEWTASK', 'Buy milk');
      await Page.keyboard.press('Tab');
      await WaitText(Page, 'KXHINT', /^Press Add to save "Buy milk"/);
      await Page.click('#KXADD');
      await WaitText(Page, 'KXCOUNT', /^1 open of 1$/);
      assert.equal(await Page.inputValue('#KXNEWTASK'), '');
      await AddTask(Page, 'Write <report>');
      assert.deepEqual(await Rows(Page), ['[ ] Buy milk (General)', '[ ] Write <report> (General)']);

      await Page.check('#KXTASKS_R0_C0');
      await WaitText(Page, 'KXCOUNT', /^1 open of 2$/);
      assert.equal(await Text(Page, 'KXHINT'), 'Done: Buy milk');
      // By keyboard: Space on the second task's box, the focus stays on it.
      await Page.focus('#KXTASKS_R1_C0');
      await Page.keyboard.press('Space');
      await WaitText(Page, 'KXCOUNT', /^0 open of 2$/);
      assert.equal(await Page.evaluate(() => document.activeElement.id), 'KXTASKS_R1_C0');
      await Page.keyboard.press('Space');
      await WaitText(Page, 'KXCOUNT', /^1 open of 2$/);

      await Page.click('#KXREPORT');
      await Page.waitForFunction(() => document.getElementById('ProgressIndicator').style.visibility === 'visible');
      await SaveScreenshot(Page, 'example tasks while the report runs');
      await WaitText(Page, 'KXHINT', /^Report: 1 done, 1 still open\.$/);
      assert.equal(await Page.evaluate(() => document.getElementById('ProgressIndicator').style.visibility), 'hidden');

      // Delete asks first: no keeps the task, yes removes it.
      const Questions = [];
      Page.on('dialog', (D) => { Questions.push(D.message()); Questions.length === 1 ? D.dismiss() : D.accept(); });
      await Page.click('#KXTASKS_R1_C4');
      await Page.waitForTimeout(300);
      assert.equal((await Rows(Page)).length, 2);
      await Page.click('#KXTASKS_R1_C4');
      await WaitText(Page, 'KXCOUNT', /^0 open of 1$/);
      assert.deepEqual(Questions, ['Delete this task?', 'Delete this task?']);
      assert.deepEqual(await Rows(Page), ['[x] Buy milk (General)']);
      assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');

      await AddTask(Page, 'Call Ada', 'Work');
      assert.deepEqual(await Rows(Page), ['[x] Buy milk (General)', '[ ] Call Ada (Work)']);
      await SaveScreenshot(Page, 'example tasks in the grid');
      // A list open in another browser (a session of its own) shows the saved edit without a click.
      const Other = await LaunchSharedBrowser();
      t.after(() => Other.Close());
      const OtherPage = await (await Other.NewContext()).newPage();
      await OtherPage.goto(Suite.Server.Base + '/');
      await WaitReady(OtherPage, 'Tasks');
      assert.deepEqual(await Rows(OtherPage), ['[x] Buy milk (General)', '[ ] Call Ada (Work)']);
      await Page.click('#KXTASKS_R1_C3');
      await WaitReady(Page, 'Task');
      assert.equal(await Page.inputValue('#KXTITLE'), 'Call Ada');
      assert.equal(await Page.evaluate(() => { const S = document.getElementById('KXCATEGORY'); return S.options[S.selectedIndex].text; }), 'Work');
      await Page.fill('#KXTITLE', 'Call Ada today');
      await Page.selectOption('#KXCATEGORY', { label: 'Home' });
      await Page.fill('#KXNOTES', 'about the report');
      await Page.click('#KXSAVE');
      await WaitReady(Page, 'Tasks');
      assert.deepEqual(await Rows(Page), ['[x] Buy milk (General)', '[ ] Call Ada today (Home)']);
      await OtherPage.waitForFunction(() => document.getElementById('KXTASKS').textContent.includes('Call Ada today'),
        null, { timeout: 5000 });
      assert.deepEqual(await Rows(OtherPage), ['[x] Buy milk (General)', '[ ] Call Ada today (Home)']);
      assert.deepEqual(Errors, []);
    });
  });
