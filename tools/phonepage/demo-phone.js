#!/usr/bin/env node
// The demo's phone, for a run without a display: a phone in headless
// Chromium opens Telora.exe's page, pairs with the code the pairing view
// offers (with the view's key, from the address Telora opened for its Phone
// button), looks at the remote and the shared folder's presentations, opens
// the first one in PowerPoint, moves its show on a slide and points at it
// (the PC's screen is taken then). A screenshot of each step goes into the
// folder. Without the key it stops at the code entry.
//
//   node demo-phone.js http://127.0.0.1:8642/ build/demo [VIEW_KEY]
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');

const [pageUrl, folder, viewKey = process.env.TELORA_VIEW_KEY] = process.argv.slice(2);
if (!pageUrl || !folder) {
  process.stderr.write('usage: demo-phone.js PAGE_URL FOLDER [VIEW_KEY]\n');
  process.exit(2);
}
process.env.TELORA_PAGE_URL = pageUrl;
process.env.TELORA_PAGE_SHOTS = path.resolve(folder);
const { request } = require('./test/support/http');
const { launchBrowser, openPhone, typeCode, shoot } = require('./test/support/phone');

function say(text) {
  process.stderr.write(`[demo phone] ${text}\n`);
}

async function main() {
  const browser = await launchBrowser();
  try {
    const { page } = await openPhone(browser, { url: pageUrl });
    await page.waitForSelector('#code', { visible: true });
    await shoot(page, '5-phone-pairing');
    if (!viewKey) {
      say('no view key: the phone is not paired');
      return;
    }
    const offered = await request(pageUrl, '/api/pairing/offer', { method: 'POST', body: '', headers: { 'X-Telora-View': viewKey } });
    if (offered.status !== 200) throw new Error(`the pairing view's offer: ${offered.status} ${offered.body}`);
    const pairing = JSON.parse(offered.body);
    say(`pairing with code ${pairing.offer.code} (address ${pairing.address})`);
    await typeCode(page, pairing.offer.code);
    // Linked, or what keeps the remote from driving a show right now.
    await page.waitForFunction(() => !document.getElementById('remote').hidden);
    await page.waitForFunction(() => !/^(Not paired|Connecting)/.test(document.getElementById('status').textContent));
    say(`status: ${await page.$eval('#status', (el) => el.textContent)}`);
    await shoot(page, '6-phone-remote');
    const presentations = await page.$('::-p-aria([name="Presentations"][role="button"])');
    if (!presentations || (await presentations.evaluate((b) => b.disabled))) return;
    await presentations.click();
    await page.waitForSelector('#decks-list[aria-busy="false"]');
    await shoot(page, '7-phone-presentations');
    // The first talk opens in PowerPoint (the stand-in) and its show starts.
    const deck = await page.$('#decks-list button[data-path]');
    if (!deck) return;
    say(`opening ${await deck.evaluate((b) => b.getAttribute('data-path'))}`);
    await deck.click();
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Linked · '));
    await page.locator('::-p-aria([name="Start show"][role="button"])').click();
    const first = await page.$eval('h1', (el) => el.textContent);
    await page.locator('::-p-aria([name="Next slide"][role="button"])').click();
    await page.waitForFunction((was) => document.querySelector('h1').textContent !== was, {}, first);
    say(`showing "${await page.$eval('h1', (el) => el.textContent)}" (${await page.$eval('#slide-number', (el) => el.textContent)})`);
    await shoot(page, '8-phone-show');
    // The presenter points at the slide: Telora draws the pointer over the
    // show, and the PC's screen is taken while the finger rests.
    const pointer = await page.$('::-p-aria([name="Pointer"][role="button"])');
    if (!pointer) return;
    await pointer.click();
    const pad = await page.waitForSelector('#pointer-area', { visible: true });
    const box = await pad.boundingBox();
    await page.touchscreen.touchStart(box.x + box.width * 0.62, box.y + box.height * 0.4);
    await new Promise((resolve) => setTimeout(resolve, 600));
    await shoot(page, '9-phone-pointer');
    const screen = path.join(folder, '10-pointer-over-show.png');
    execFileSync('import', ['-window', 'root', screen]);
    say(`the PC's screen with the pointer: ${screen}`);
    await page.touchscreen.touchEnd();
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  say(error.stack || String(error));
  process.exit(1);
});
