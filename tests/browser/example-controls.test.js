'use strict';
// The controls gallery in Chromium: every control operated with the mouse and with the keyboard,
// the page changed in place by the asynchronous handlers, and a submit that brings it back as the
// user left it.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { BrowserSuite, SaveScreenshot, StartServerProcess } = require('./support/harness');
const { WaitReady } = require('./support/fixture-pages');

const kControls = process.env.KX_CONTROLS_EXECUTABLE || path.resolve(__dirname, '../../build/bin/controls');
const Suite = BrowserSuite(() => StartServerProcess(kControls, 'the controls gallery'));
before(Suite.Setup);
after(Suite.Teardown);

const kTitle = 'Kexalo controls';
const Text = (APage, AId) => APage.evaluate((Id) => document.getElementById(Id).textContent, AId);

async function WaitText(APage, AId, AText) {
  await APage.waitForFunction(([Id, T]) => document.getElementById(Id) && document.getElementById(Id).textContent === T,
    [AId, AText], { timeout: 10000 }).catch(async (E) => {
    throw new Error(AId + ' shows "' + await Text(APage, AId) + '", not "' + AText + '": ' + E.message);
  });
}

async function OpenGallery(APage) {
  await APage.goto(Suite.Server.Base + '/');
  await WaitReady(APage, kTitle);
  await APage.evaluate(() => { window.KXTestMark = 'same page'; });
}

test('gallery: check box, radio group, combo box and list box by mouse and by keyboard', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenGallery(Page);
    await SaveScreenshot(Page, 'gallery as opened');
    // The caption is the box's label: clicking it ticks the box, and the change is sent once.
    await Page.click('#NEWSLETTER_CHKBCAPTION');
    await WaitText(Page, 'STATUS', 'You will get the newsletter.');
    assert.equal(await Page.isChecked('#NEWSLETTER_CHECKBOX'), true);
    await Page.focus('#NEWSLETTER_CHECKBOX');
    await Page.keyboard.press('Space');
    await WaitText(Page, 'STATUS', 'No newsletter.');

    const Swatch = await Page.getAttribute('#SWATCH', 'src');
    await Page.click('text=Pro');
    await WaitText(Page, 'STATUS', 'Plan: Pro.');
    assert.notEqual(await Page.getAttribute('#SWATCH', 'src'), Swatch);
    assert.equal(await Page.getAttribute('#SWATCH', 'alt'), 'Colour of the Pro plan');
    await Page.keyboard.press('ArrowRight');   // the focus is on the group's chosen button
    await WaitText(Page, 'STATUS', 'Plan: Team.');
    assert.equal(await Page.isChecked('#PLAN_INPUT_2'), true);

    await Page.selectOption('#COUNTRY', '1');
    await WaitText(Page, 'STATUS', 'Country: Portugal (PT).');
    assert.deepEqual(await Page.$$eval('#CITIES option', (O) => O.map((E) => E.textContent)), ['Braga', 'Lisboa', 'Porto']);
    await Page.focus('#COUNTRY');
    await Page.keyboard.press('ArrowDown');
    await WaitText(Page, 'STATUS', 'Country: Norway (NO).');

    await Page.click('#CITIES option:text("Oslo")');
    await WaitText(Page, 'STATUS', 'Cities: Oslo.');
    await Page.click('#CITIES option:text("Bergen")', { modifiers: ['Control'] });
    await WaitText(Page, 'STATUS', 'Cities: Bergen, Oslo.');
    await Page.keyboard.press('ArrowDown');
    await WaitText(Page, 'STATUS', 'Cities: Oslo.');
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    await SaveScreenshot(Page, 'gallery after choosing');
    assert.deepEqual(Errors, []);
  });
});

test('gallery: memo, confirmed delete, the hidden region, the clock, the links and a submit', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenGallery(Page);
    await Page.fill('#NAMEEDIT', 'Ada');
    await Page.click('#NOTES');
    await Page.keyboard.type('first line\nsecond <line>');
    await Page.keyboard.press('Tab');
    await WaitText(Page, 'STATUS', 'Notes: 2 lines.');

    Page.once('dialog', (D) => D.dismiss());
    await Page.click('#DELETEBUTTON');
    await Page.waitForTimeout(300);
    assert.equal(await Page.inputValue('#NOTES'), 'first line\nsecond <line>', 'a refused delete keeps them');
    Page.once('dialog', (D) => D.accept());
    await Page.focus('#DELETEBUTTON');
    await Page.keyboard.press('Enter');
    await WaitText(Page, 'STATUS', 'Notes deleted.');
    assert.equal(await Page.inputValue('#NOTES'), '');

    await Page.click('#MOREBUTTON');
    await Page.waitForSelector('#COUPONEDIT', { state: 'visible', timeout: 10000 });
    await Page.waitForFunction(() => document.activeElement && document.activeElement.id === 'COUPONEDIT');
    assert.equal(await Page.inputValue('#MOREBUTTON'), 'Fewer options');

    await Page.click('#LIVECLOCK_CHKBCAPTION');
    await WaitText(Page, 'CLOCKLABEL', 'Ticks: 2');
    await Page.click('#LIVECLOCK_CHECKBOX');
    await WaitText(Page, 'CLOCKLABEL', 'Clock stopped');
    await Page.waitForTimeout(1500);
    assert.equal(await Text(Page, 'CLOCKLABEL'), 'Clock stopped');

    assert.equal(await Page.getAttribute('#WEBLINK', 'href'), 'https://www.example.com/');
    assert.equal(await Page.getAttribute('#WEBLINK', 'target'), '_blank');
    assert.ok(await Page.evaluate(() => document.getElementById('SWATCH').naturalWidth === 96), 'the made picture loads');
    await SaveScreenshot(Page, 'gallery with the region and the clock');

    await Page.focus('#SAVEBUTTON');
    await Promise.all([Page.waitForNavigation(), Page.keyboard.press('Enter')]);
    await WaitReady(Page, kTitle);
    assert.match(await Text(Page, 'SUMMARY'), /^Saved: Ada; no newsletter; plan Free; no country; no cities; 0 note lines\.$/);
    assert.equal(await Page.inputValue('#NAMEEDIT'), 'Ada');
    assert.equal(await Page.isVisible('#COUPONEDIT'), true, 'the region stays shown');

    await Page.focus('#RESETLINK');
    await Promise.all([Page.waitForNavigation(), Page.keyboard.press('Enter')]);
    await WaitReady(Page, kTitle);
    await WaitText(Page, 'STATUS', 'Everything is back as it was.');
    assert.equal(await Page.inputValue('#NAMEEDIT'), '');
    assert.deepEqual(Errors, []);
  });
});

test('gallery: the data grid and the tab control by mouse and by keyboard', async (t) => {
  await Suite.WithPage(t, async (Page, Errors) => {
    await OpenGallery(Page);
    const Items = () => Page.evaluate(() => Array.from(document.querySelectorAll('#ORDERS tbody tr')).map((R) => R.cells[1].textContent));
    assert.deepEqual(await Items(), ['Notebook', 'Pencils', 'Stapler', 'Desk lamp', 'Paper clips']);
    await Page.check('#ORDERS_R1_C0');
    await WaitText(Page, 'STATUS', 'Pencils is paid.');
    await Page.focus('#ORDERS_R1_C0');
    await Page.keyboard.press('Space');
    await WaitText(Page, 'STATUS', 'Pencils is not paid.');

    await Page.click('#ORDERS_S1');   // sort by item
    await Page.waitForFunction(() => document.querySelector('#ORDERS tbody tr').cells[1].textContent === 'Desk lamp');
    await Page.focus('#ORDERS_NEXT');
    await Page.keyboard.press('Enter');
    await Page.waitForFunction(() => document.querySelector('#ORDERS tbody tr').cells[1].textContent === 'Notebook');
    await Page.click('#ORDERS_R0 td:nth-child(2)');
    await WaitText(Page, 'STATUS', 'Order 1: Notebook.');

    await Page.click('#DETAILS_TAB1');
    await Page.waitForSelector('#EMAILEDIT', { state: 'visible' });
    await WaitText(Page, 'STATUS', 'Showing Contact.');
    await Page.focus('#DETAILS_TAB1');
    await Page.keyboard.press('ArrowLeft');
    await WaitText(Page, 'STATUS', 'Showing About.');
    assert.equal(await Page.isVisible('#EMAILEDIT'), false);
    assert.equal(await Page.evaluate(() => window.KXTestMark), 'same page');
    await Page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await SaveScreenshot(Page, 'gallery grid and tabs');
    assert.deepEqual(Errors, []);
  });
});
