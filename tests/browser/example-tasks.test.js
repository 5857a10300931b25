'use strict';
// The task list example in Chromium: tasks are added and marked in place, the report runs under
// the progress layer, and a task is edited in its own form and saved back into the list.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { BrowserSuite, SaveScreenshot, StartServerProcess } = require('./support/harness');
const { WaitReady } = require('./support/fixture-pages');

const kTasks = process.env.KX_TASKS_EXECUTABLE || path.resolve(__dirname, '../../build/bin/kexalo-tasks');
const Suite = BrowserSuite(() => StartServerProcess(kTasks, 'the task list example'));
before(Suite.Setup);
after(Suite.Teardown);

const Text = (APage, AId) => APage.evaluate((Id) => document.getElementById(Id).textContent, AId);

async function WaitText(APage, AId, APattern) {
  await APage.waitForFunction(([Id, P]) => new RegExp(P).test(document.getElementById(Id).textContent),
    [AId, APattern.source], { timeout: 10000 }).catch(async (E) => {
    throw new Error(AId + ' shows "' + await Text(APage, AId) + '": ' + E.message);
  });
}

async function AddTask(APage, ATitle) {
  await APage.fill('#KXNEWTASK', ATitle);
  await APage.click('#KXADD');
  await WaitText(APage, 'KXHINT', new RegExp('^Added "' + ATitle + '"'));
}

test('example: tasks are added, marked and reported on without a page load, then edited in their own form',
  async (t) => {
    await Suite.WithPage(t, async (Page, Errors) => {
      await Page.goto(Suite.Server.Base + '/');
      await WaitReady(Page, 'Tasks');
      await Page.evaluate(() => { window.KXTestMark = 'same page'; });
      assert.equal(await Text(Page, 'KXLIST'), 'Nothing to do yet.');

      await Page.fill('#KXNEWTASK', 'Buy milk');
      await Page.keyboard.press('Tab');
      await WaitText(Page, 'KXHINT', /^Press Add to save "Buy milk"/);
      await Page.click('#KXADD');
      await WaitText(Page, 'KXLIST', /1\. \[ \] Buy milk/);
      assert.equal(await Page.inputValue('#KXNEWTASK'), '');
      await AddTask(Page, 'Write <report>');
      await Page.fill('#KXNUMBER', '1');
      await Page.click('#KXTOGGLE');
      await WaitText(Page, 'KXCOUNT', /^1 open of 2$/);
      assert.match(await Text(Page, 'KXLIST'), /1\. \[x\] Buy milk.*2\. \[ \] Write <report>/s);

      await Page.click('#KXREPORT');
      await Page.waitForFunction(() => document.getElementById('ProgressIndicator').style.visibility === 'visible');
      await SaveScreenshot(Page, 'example tasks while the report runs');
      await WaitText(Page, 'KXHINT', /^Report: 1 done, 1 still open\.$/);
      assert.equal(await Page.evaluate(() => document.getElementById('ProgressIndicator').style.visibility), 'hidden');
      assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');

      await Page.fill('#KXNUMBER', '2');
      await Page.click('#KXOPEN');
      await WaitReady(Page, 'Task');
      assert.equal(await Page.inputValue('#KXTITLE'), 'Write <report>');
      await Page.fill('#KXTITLE', 'Write the report');
      await Page.fill('#KXNOTES', 'by Friday');
      await Page.click('#KXSAVE');
      await WaitReady(Page, 'Tasks');
      assert.match(await Text(Page, 'KXLIST'), /2\. \[ \] Write the report/);
      assert.deepEqual(Errors, []);
    });
  });
