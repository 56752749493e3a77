// Pairing a phone: by code, by the QR code's link, the refusals a wrong,
// locked or expired code gets, the token every request needs, and the end
// of a pairing.
'use strict';

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const {
  backend, launchBrowser, openPhone, openPairView, waitForStatus, waitForTitle, typeCode, pairByCode,
  shoot, noPageErrors, skipUnless,
} = require('./support/phone');

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });
beforeEach(async () => { await backend.reset(); });

async function firstTitle() {
  return (await backend.decks())[0].titles[0];
}

async function pairMessage(page, text) {
  await page.waitForFunction((want) => document.getElementById('pair-message').textContent.startsWith(want), {}, text);
}

describe('pairing', () => {
  test('a phone without a token gets the code entry and pairs with the code Telora shows', async () => {
    const { context, page, errors } = await openPhone(browser);
    await page.waitForSelector('::-p-aria([name="Pairing code"][role="textbox"])', { visible: true });
    assert.ok(await page.$('::-p-aria([name="Pair"][role="button"])'));
    assert.equal(await page.$eval('#remote', (el) => el.hidden), true);
    await shoot(page, 'phone-pairing-code');

    await pairByCode(page, { firstTitle: await firstTitle() });
    const status = await page.$eval('#status', (el) => el.textContent);
    assert.match(status, /^Linked · Quarterly review\.pptx$/);
    const pairing = await backend.pairing();
    assert.equal(pairing.paired, true);
    assert.equal(pairing.linked, true);
    assert.equal(pairing.handset, 'phone');
    noPageErrors(errors);
    await context.close();
  });

  test('the QR code on the pairing view carries the link, and the link pairs once', async () => {
    const view = await openPairView(browser);
    const pairing = await backend.pairing();
    const shot = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'telora-qr-')), 'qr.png');
    await view.page.screenshot({ path: shot });
    const { stdout } = await promisify(execFile)('zbarimg', ['--raw', '-q', shot]);
    assert.equal(stdout.trim(), pairing.link);
    assert.equal(await view.page.$eval('#code', (el) => el.textContent.replace(' ', '')), pairing.code);
    assert.equal(await view.page.$eval('#address', (el) => el.textContent), pairing.address);
    await shoot(view.page, 'pair-view');

    // The phone follows the link to the PC's LAN address.
    const phone = await openPhone(browser, { url: stdout.trim() });
    await waitForStatus(phone.page, 'Linked');
    await waitForTitle(phone.page, await firstTitle());
    assert.equal(phone.page.url(), pairing.address, 'the secret is cleared from the address');
    noPageErrors(phone.errors);

    // The view shows the new state and a new link on its next look.
    await view.page.waitForFunction(() => document.getElementById('state').textContent === 'Paired, linked');
    assert.notEqual((await backend.pairing()).link, pairing.link);

    const late = await openPhone(browser, { url: pairing.link });
    await pairMessage(late.page, 'This pairing link is no longer valid.');
    await Promise.all([view.context.close(), phone.context.close(), late.context.close()]);
  });

  test('a wrong code is refused, five lock the pairing, an expired code is refused', async (t) => {
    const cases = [
      { name: 'one wrong code', wrong: 1, message: 'Wrong code.' },
      { name: 'five wrong codes', wrong: 5, message: 'Too many wrong codes. Try again in 60 s.', locked: true },
      { name: 'the right code after its lifetime', expire: true, message: 'This code has expired.' },
    ];
    for (const c of cases) {
      await t.test(c.name, async (st) => {
        if (c.expire && !skipUnless(st, 'expireCode')) return;
        await backend.reset();
        const { context, page, errors } = await openPhone(browser);
        const { code } = await backend.pairing();
        const wrong = code === '000000' ? '111111' : '000000';
        for (let i = 0; i < (c.wrong || 0); i++) await typeCode(page, wrong);
        if (c.expire) {
          await backend.expireCode();
          await typeCode(page, code);
        }
        await pairMessage(page, c.message);
        if (c.locked) {
          assert.equal(await page.$eval('#pair', (el) => el.disabled), true, 'Pair waits for the lock');
          // The right code during the lock is refused by Telora too.
          const answer = await page.evaluate(async (right) => {
            const r = await fetch('/api/pair', { method: 'POST', body: JSON.stringify({ code: right }) });
            return { status: r.status, body: await r.json() };
          }, code);
          assert.equal(answer.status, 429);
          assert.equal(answer.body.error, 'locked');
          assert.ok(answer.body.retryAfter > 0 && answer.body.retryAfter <= 60);
          await shoot(page, 'phone-pairing-locked');
        }
        assert.equal((await backend.pairing()).paired, false);
        noPageErrors(errors);
        await context.close();
      });
    }
  });

  test('without the token cookie every phone request is refused with 401 and reaches no handset code', async () => {
    const { context, page, errors } = await openPhone(browser);
    await pairByCode(page, { firstTitle: await firstTitle() });
    const before = await backend.powerPoint();
    const commandsBefore = backend.commands ? (await backend.commands()).length : 0;
    const cdp = await page.createCDPSession();
    await cdp.send('Network.clearBrowserCookies');
    const statuses = await page.evaluate(async () => {
      const command = await fetch('/api/command', { method: 'POST', body: 'PP11FRAMECLASS:0X27' });
      const events = await fetch('/api/events');
      return [command.status, events.status];
    });
    assert.deepEqual(statuses, [401, 401]);
    assert.deepEqual(await backend.powerPoint(), before);
    if (backend.commands) assert.equal((await backend.commands()).length, commandsBefore);
    noPageErrors(errors);
    await context.close();
  });

  test('Unpair on the pairing view ends the phone\'s session', async () => {
    const { context, page, errors } = await openPhone(browser);
    await pairByCode(page, { firstTitle: await firstTitle() });
    const view = await openPairView(browser);
    await view.page.waitForFunction(() => !document.getElementById('unpair').disabled);
    await view.page.locator('::-p-aria([name="Unpair"][role="button"])').click();
    await page.waitForSelector('#code', { visible: true });
    await waitForStatus(page, 'Not paired');
    await view.page.waitForFunction(() => document.getElementById('state').textContent === 'No phone paired');
    assert.equal((await backend.pairing()).paired, false);
    noPageErrors(errors);
    await Promise.all([context.close(), view.context.close()]);
  });

  test('a new pairing replaces the phone paired before', async () => {
    const first = await openPhone(browser);
    await pairByCode(first.page, { firstTitle: await firstTitle() });
    const second = await openPhone(browser);
    await pairByCode(second.page, { firstTitle: await firstTitle() });
    await first.page.waitForSelector('#code', { visible: true });
    await waitForStatus(first.page, 'Not paired');
    await waitForStatus(second.page, 'Linked');
    noPageErrors(first.errors);
    noPageErrors(second.errors);
    await Promise.all([first.context.close(), second.context.close()]);
  });
});
