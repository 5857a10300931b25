'use strict';
// The data grid against the real server: paging and sorting in place, rows selected by mouse and
// keyboard, a row's check box ticked with only that row sent back, a confirmed delete, and a link
// that submits the page.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { BrowserSuite, SaveScreenshot, StartFixture } = require('./support/harness');
const { OpenFixtureForm, WaitReady, WaitResult, ResultText } = require('./support/fixture-pages');

const Suite = BrowserSuite(StartFixture);
before(Suite.Setup);
after(Suite.Teardown);

const kTitle = 'Grid fixture';

// The titles of the rows shown, in order.
function Titles(APage) {
  return APage.evaluate(() => Array.from(document.querySelectorAll('#KXGRID tbody tr')).map((R) => R.cells[1].textContent));
}

function Info(APage) {
  return APage.evaluate(() => document.querySelector('#KXGRID .kx-grid-info').textContent);
}

async function WaitInfo(APage, AText) {
  await APage.waitForFunction((T) => document.querySelector('#KXGRID .kx-grid-info').textContent === T, AText,
    { timeout: 10000 }).catch(async (E) => { throw new Error('the pager shows "' + await Info(APage) + '": ' + E.message); });
}

function Selected(APage) {
  return APage.evaluate(() => Array.from(document.querySelectorAll('#KXGRID tbody tr[aria-selected=true]'))
    .map((R) => R.cells[1].textContent));
}

function Focused(APage) {
  return APage.evaluate(() => document.activeElement ? document.activeElement.id : null);
}

test('server: the grid pages and sorts in place, by mouse and by keyboard', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenFixtureForm(Page, Suite.Server.Base, 'grid', kTitle);
    await Page.evaluate(() => { window.KXTestMark = 'same page'; });
    assert.equal(await Info(Page), 'Page 1 of 10 (95 rows)');
    assert.deepEqual((await Titles(Page)).slice(0, 2), ['Item 1', 'Item 2']);
    assert.equal((await Titles(Page)).length, 10);

    await Page.click('#KXGRID_NEXT');
    await WaitInfo(Page, 'Page 2 of 10 (95 rows)');
    assert.equal((await Titles(Page))[0], 'Item 11');
    await Page.click('#KXGRID_LAST');
    await WaitInfo(Page, 'Page 10 of 10 (95 rows)');
    assert.deepEqual(await Titles(Page), ['Item 91', 'Item 92', 'Item 93', 'Item 94', 'Item 95']);

    // Sizes are (id * 37) % 101: the smallest is 1 (id 71), then 2 (id 41).
    await Page.click('#KXGRID_S2');
    await WaitInfo(Page, 'Page 1 of 10 (95 rows)');
    assert.deepEqual((await Titles(Page)).slice(0, 2), ['Item 71', 'Item 41']);
    assert.equal(await Page.getAttribute('#KXGRID th:nth-child(3)', 'aria-sort'), 'ascending');
    await Page.click('#KXGRID_S2');
    await Page.waitForFunction(() => document.querySelector('#KXGRID th:nth-child(3)').getAttribute('aria-sort') === 'descending');
    assert.equal((await Titles(Page))[0], 'Item 30');   // 30 * 37 = 1110 = 10 * 101 + 100
    await SaveScreenshot(Page, 'grid sorted by size, descending');

    // The keyboard: the sort header's button, then the rows; Page Down pages, the focus stays on a row.
    await Page.focus('#KXGRID_S1');
    await Page.keyboard.press('Enter');
    await Page.waitForFunction(() => document.querySelector('#KXGRID th:nth-child(2)').getAttribute('aria-sort') === 'ascending');
    assert.equal((await Titles(Page))[0], 'Item 1');
    assert.equal(await Focused(Page), 'KXGRID_S1', 'the focus comes back to the header that sorted');
    await Page.focus('#KXGRID_R0');
    await Page.keyboard.press('ArrowDown');
    assert.equal(await Focused(Page), 'KXGRID_R1');
    await Page.keyboard.press('PageDown');
    await WaitInfo(Page, 'Page 2 of 10 (95 rows)');
    assert.equal(await Focused(Page), 'KXGRID_R1');
    assert.equal((await Titles(Page))[1], 'Item 2', 'text order: 1, 10, ... 18 | 19, 2, 20');
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    assert.deepEqual(Errors, []);
  });
});

test('server: rows are selected by mouse and keyboard, a check box sends back its row only', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenFixtureForm(Page, Suite.Server.Base, 'grid', kTitle);
    await Page.click('#KXGRID_R1 td:nth-child(2)');
    assert.equal(await WaitResult(Page), 'row r2 selected r2');
    await Page.click('#KXGRID_R3 td:nth-child(2)', { modifiers: ['Control'] });
    assert.equal(await WaitResult(Page, 'row r2 selected r2'), 'row r4 selected r2 r4');
    assert.deepEqual(await Selected(Page), ['Item 2', 'Item 4']);

    // Space toggles the focused row; Enter selects it alone and raises the row's event.
    await Page.focus('#KXGRID_R5');
    await Page.keyboard.press('Space');
    assert.deepEqual(await Selected(Page), ['Item 2', 'Item 4', 'Item 6']);
    await Page.keyboard.press('ArrowUp');
    await Page.keyboard.press('Enter');
    assert.equal(await WaitResult(Page, 'row r4 selected r2 r4'), 'row r5 selected r5');
    assert.deepEqual(await Selected(Page), ['Item 5']);

    // Ticking a box: the other rows stay the elements they were, the ticked one is sent again.
    await Page.evaluate(() => document.querySelectorAll('#KXGRID tbody tr').forEach((R) => { R.KXMark = 1; }));
    const Sent = [];
    Page.on('response', async (R) => { if (/\/callback\//.test(R.url())) Sent.push(await R.text()); });
    await Page.check('#KXGRID_R2_C0');
    assert.equal(await WaitResult(Page, 'row r5 selected r5'), 'done r3 on');
    await Page.waitForFunction(() => !document.getElementById('KXGRID_R2').KXMark);
    assert.deepEqual(await Page.evaluate(() => Array.from(document.querySelectorAll('#KXGRID tbody tr'))
      .filter((R) => !R.KXMark).map((R) => R.id)), ['KXGRID_R2']);
    assert.equal(await Page.isChecked('#KXGRID_R2_C0'), true);
    assert.equal(await Focused(Page), 'KXGRID_R2_C0', 'the focus stays on the box');
    assert.ok(Sent.length >= 1 && Sent[Sent.length - 1].length < 2048, 'the answer is small: ' + Sent[Sent.length - 1].length);
    assert.doesNotMatch(Sent[Sent.length - 1], /<thead>/);
    // By keyboard: Space on the focused box unticks it.
    await Page.keyboard.press('Space');
    assert.equal(await WaitResult(Page, 'done r3 on'), 'done r3 off');
    await SaveScreenshot(Page, 'grid with rows selected and a box ticked');
    assert.deepEqual(Errors, []);
  });
});

test('server: a delete asks first, and a link in a row submits the page with its row', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenFixtureForm(Page, Suite.Server.Base, 'grid', kTitle);
    const Answers = [];
    Page.on('dialog', (D) => { Answers.push(D.message()); Answers.length === 1 ? D.dismiss() : D.accept(); });
    await Page.click('#KXGRID_R0_C3');
    await Page.waitForTimeout(300);
    assert.equal(await ResultText(Page), 'none', 'answered no: nothing happens');
    await Page.click('#KXGRID_R0_C3');
    assert.equal(await WaitResult(Page), 'deleted r1');
    assert.deepEqual(Answers, ['Delete this record?', 'Delete this record?']);
    await WaitInfo(Page, 'Page 1 of 10 (94 rows)');
    assert.equal((await Titles(Page))[0], 'Item 2');

    await Page.click('#KXGRID_R1_C4');
    await WaitReady(Page, kTitle);
    await Page.waitForFunction(() => document.getElementById('KXRESULT').textContent === 'open r3');
    assert.deepEqual(Errors, []);
  });
});
