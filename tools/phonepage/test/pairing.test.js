// Pairing a phone: by code, by the QR code's link, the pairing view that
// offers the code and tells why a phone may not reach the PC, the refusals
// a wrong, locked or void code gets, the token every request needs, and the
// end of a pairing.
'use strict';

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const {
  backend, launchBrowser, openPhone, openPairView, waitForStatus, waitForTitle, typeCode, pairByCode, offeredCode,
  shoot, noPageErrors, skipUnless, baseUrl, engine, phoneKind, watchRequests,
} = require('./support/phone');

// The pairing view is the PC's browser's, not the phone's: its own checks
// run once, in Chromium.
const pcViewOnly = engine === 'chromium' ? {} : { skip: `the PC's pairing view: run in Chromium (this is ${engine})` };
// The page's own logic, the same in every engine: once, in Chromium.
const once = engine === 'chromium' ? {} : { skip: `the page's own logic, the same in every engine: run in Chromium (this is ${engine})` };
const { request } = require('./support/http');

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

async function qrText(page) {
  const shot = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'telora-qr-')), 'qr.png');
  await (await page.$('#qr')).screenshot({ path: shot });
  const { stdout } = await promisify(execFile)('zbarimg', ['--raw', '-q', shot]);
  return stdout.trim();
}

function viewText(page, id) {
  return page.$eval(`#${id}`, (el) => (el.hidden || el.closest('[hidden]') ? null : el.textContent));
}

describe('pairing', () => {
  test('a phone without a token gets the code entry, pairs with the code on offer and keeps its token for the header alone', async () => {
    const { context, page, errors } = await openPhone(browser);
    await page.waitForSelector('::-p-aria([name="Pairing code"][role="textbox"])', { visible: true });
    assert.ok(await page.$('::-p-aria([name="Pair"][role="button"])'));
    assert.equal(await page.$eval('#remote', (el) => el.hidden), true);
    await shoot(page, 'phone-pairing-code');

    const sent = watchRequests((seen) => (seen.path.startsWith('/api/') && seen.path !== '/api/pair' ? seen.headers : undefined));
    await sent.ready;
    await pairByCode(page, { firstTitle: await firstTitle() });
    const status = await page.$eval('#status', (el) => el.textContent);
    assert.match(status, /^Linked · Quarterly review\.pptx$/);
    const token = await page.evaluate(() => localStorage.getItem('telora.token'));
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.ok(sent.length >= 3, 'the stream and the first commands');
    for (const headers of sent) {
      assert.equal(headers.authorization, `Bearer ${token}`);
      assert.equal(headers.cookie, undefined);
    }
    assert.equal(await page.evaluate(() => document.cookie), '');
    const pairing = await backend.pairing();
    assert.deepEqual({ paired: pairing.paired, linked: pairing.linked, handset: pairing.handset }, { paired: true, linked: true, handset: 'phone' });

    // A reload finds the token and links without asking again.
    await page.reload();
    await waitForStatus(page, 'Linked');
    await noPageErrors(errors);
    await context.close();
  });

  test('the view shows the best address\'s QR code, the others in one tap, and who paired', async (t) => {
    const extra = backend.setNetwork ? ['198.51.100.7'] : [];
    if (backend.setNetwork) await backend.setNetwork({ addresses: extra });
    const view = await openPairView(browser);
    const pairing = await backend.pairing();
    assert.ok(pairing.offer, 'the view offered a code as it opened');
    const link = `${pairing.address}#t=${pairing.offer.secret}`;
    assert.equal(await qrText(view.page), link);
    assert.equal(await view.page.$eval('#code', (el) => el.textContent.replace(' ', '')), pairing.offer.code);
    assert.equal(await viewText(view.page, 'address'), pairing.address);

    if (pairing.addresses.length > 1) {
      const other = pairing.addresses[1];
      await view.page.locator(`::-p-aria([name="Show the QR code for ${other}"][role="button"])`).click();
      await view.page.waitForFunction((want) => document.getElementById('address').textContent === want, {}, other);
      assert.equal(await qrText(view.page), `${other}#t=${pairing.offer.secret}`);
      await view.page.locator(`::-p-aria([name="Show the QR code for ${pairing.address}"][role="button"])`).click();
      await view.page.waitForFunction((want) => document.getElementById('address').textContent === want, {}, pairing.address);
    } else {
      t.diagnostic('one address only: no other to offer');
    }

    // The phone follows the link to the PC's LAN address.
    const phone = await openPhone(browser, { url: link });
    await waitForStatus(phone.page, 'Linked');
    await waitForTitle(phone.page, await firstTitle());
    assert.equal(await phone.page.evaluate(() => location.href), pairing.address, 'the secret is cleared from the address');
    await noPageErrors(phone.errors);

    // The view names the phone, and the used code leaves with its QR.
    const after = await backend.pairing();
    assert.ok(after.phone, 'the server knows the paired phone');
    await view.page.waitForFunction((want) => document.getElementById('state').textContent === want, {},
      `Paired, linked · ${after.phone.browser} at ${after.phone.address}`);
    assert.equal(after.phone.browser, phoneKind.browser);
    assert.equal(await viewText(view.page, 'offer-ended'), 'The phone is paired: this code is used up. For another phone, press New code.');
    assert.equal(await view.page.$('#qr svg'), null);
    assert.equal(after.offer, null);
    await shoot(view.page, 'pair-view-paired');

    // A used link is told as one no longer valid: whether a code is on
    // offer is not told to the network.
    const late = await openPhone(browser, { url: link });
    await pairMessage(late.page, 'This pairing link is no longer valid.');
    await noPageErrors(view.errors);
    await Promise.all([view.context.close(), phone.context.close(), late.context.close()]);
  });

  test('the view takes its key from the address, keeps it through a reload, and withdraws its code when it closes', pcViewOnly, async () => {
    const key = await backend.viewKey();
    const view = await openPairView(browser);
    assert.equal(new URL(view.page.url()).hash, '', 'the key left the address bar');
    assert.equal(await view.page.evaluate(() => sessionStorage.getItem('telora.view')), key);
    const offered = (await backend.pairing()).offer;
    await view.page.reload();
    await view.page.waitForSelector('#qr svg');
    const reloaded = (await backend.pairing()).offer;
    assert.ok(reloaded, 'a reloaded view offers a code');
    assert.notEqual(reloaded.secret, offered.secret);
    await view.page.close({ runBeforeUnload: true });
    await waitFor(async () => (await backend.pairing()).offerEnded === 'withdrawn');
    assert.equal((await backend.pairing()).offer, null);
    await view.context.close();

    // Opened without its key, the view says where to open it from.
    const keyless = await openPairView(browser, { key: '' });
    await keyless.page.waitForFunction(() => !document.getElementById('no-key').hidden);
    assert.equal(await viewText(keyless.page, 'no-key'), 'Open this view from Telora: the Phone button in its window or the tray icon’s menu.');
    assert.equal(await keyless.page.$('#qr svg'), null);
    assert.equal((await backend.pairing()).offer, null, 'no code without the key');
    await keyless.context.close();
  });

  test('a wrong code is refused, five lock this phone, and a code no longer on offer is refused', once, async (t) => {
    const cases = [
      { name: 'one wrong code', wrong: 1, message: 'Wrong code.' },
      { name: 'five wrong codes', wrong: 5, message: 'Too many wrong codes. Try again in 60 s.', locked: true },
      { name: 'the right code after its lifetime', expire: true, message: 'Wrong code.' },
    ];
    for (const c of cases) {
      await t.test(c.name, async (st) => {
        if (c.expire && !skipUnless(st, 'expireCode')) return;
        await backend.reset();
        const { context, page, errors } = await openPhone(browser);
        const code = await offeredCode();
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
        await noPageErrors(errors);
        await context.close();
      });
    }
  });

  test('a code guessed at gives way to a long one on the view, which says why, and the QR link stays', pcViewOnly, async () => {
    const view = await openPairView(browser);
    const { offer } = await backend.pairing();
    const wrong = offer.code === '000000' ? '111111' : '000000';
    const link = await qrText(view.page);
    // Strangers on the LAN, each from an address of its own.
    const lanHost = new URL((await backend.pairing()).address).host;
    for (let i = 0; i < 20; i++) {
      await request(baseUrl, '/api/pair', {
        method: 'POST', body: JSON.stringify({ code: wrong }), headers: { Host: lanHost }, localAddress: `127.0.0.${100 + i}`,
      });
    }
    await view.page.waitForFunction(() => !document.getElementById('guessed').hidden);
    assert.match(await viewText(view.page, 'guessed'), /someone else on the network may be guessing/);
    const long = (await backend.pairing()).offer;
    assert.ok(long && long.secret === offer.secret, 'the guessers ended the offer');
    assert.equal(await viewText(view.page, 'code'), long.code.replace(/(\d{3})(?=\d)/g, '$1 '));
    assert.equal(await qrText(view.page), link);
    await shoot(view.page, 'pair-view-guessed');
    await noPageErrors(view.errors);
    await view.context.close();
  });

  test('the view tells what Telora knows of the network, and nothing it does not', pcViewOnly, async (t) => {
    if (!skipUnless(t, 'setNetwork')) return;
    const PUBLIC = /Windows files this network as Public/;
    const NO_RULE = /No firewall rule lets phones reach Telora/;
    const NO_CONTACT = /No phone has reached Telora yet\. .*hotels and conferences.*hotspot/;
    const cases = [
      { name: 'nothing known', facts: { category: null, firewallRule: null, lastContact: null }, shown: [NO_CONTACT], absent: [PUBLIC, NO_RULE] },
      { name: 'a public network without the rule', facts: { category: 'public', firewallRule: false, lastContact: null }, shown: [PUBLIC, NO_RULE, NO_CONTACT], absent: [], shot: 'pair-view' },
      { name: 'a private network with the rule, a phone seen', facts: { category: 'private', firewallRule: true, lastContact: 130 }, shown: [/A phone last reached Telora 2 min ago\./], absent: [PUBLIC, NO_RULE, NO_CONTACT] },
      { name: 'in German', languages: ['de-DE'], facts: { category: 'public', firewallRule: false, lastContact: null }, shown: [/Windows führt dieses Netzwerk als öffentlich/, /Keine Firewall-Regel/], absent: [], shot: 'pair-view-de' },
      { name: 'in Chinese', languages: ['zh-CN'], facts: { category: 'public', firewallRule: null, lastContact: 610 }, shown: [/Windows 将此网络归为公用网络/, /10 分钟前/], absent: [/防火墙规则允许/], shot: 'pair-view-zh-Hans' },
    ];
    for (const c of cases) {
      await backend.reset();
      await backend.setNetwork({ addresses: ['198.51.100.7'], ...c.facts });
      const view = await openPairView(browser, { languages: c.languages, height: 1400 });
      await view.page.waitForSelector('#help-list li');
      const help = await view.page.$$eval('#help-list li', (items) => items.map((li) => li.textContent));
      const port = (await backend.pairing()).port;
      assert.ok(help[0].includes(String(port)) && help[0].includes('198.51.100.7'), `${c.name}: the port and the addresses: ${help[0]}`);
      for (const want of c.shown) assert.ok(help.some((line) => want.test(line)), `${c.name}: ${want} in ${help.join(' | ')}`);
      for (const not of c.absent) assert.ok(!help.some((line) => not.test(line)), `${c.name}: no ${not}`);
      if (c.shot) await shoot(view.page, c.shot);
      await noPageErrors(view.errors);
      await view.context.close();
    }
  });

  test('Unpair on the pairing view ends the phone\'s session, and the phone drops its token', async () => {
    const { context, page, errors } = await openPhone(browser);
    await pairByCode(page, { firstTitle: await firstTitle() });
    const view = await openPairView(browser);
    await view.page.waitForFunction(() => !document.getElementById('unpair').disabled);
    await view.page.locator('::-p-aria([name="Unpair"][role="button"])').click();
    await page.waitForSelector('#code', { visible: true });
    await waitForStatus(page, 'Not paired');
    assert.equal(await page.evaluate(() => localStorage.getItem('telora.token')), null);
    await view.page.waitForFunction(() => document.getElementById('state').textContent === 'No phone paired');
    assert.equal((await backend.pairing()).paired, false);
    await noPageErrors(errors);
    await Promise.all([context.close(), view.context.close()]);
  });

  test('a new pairing replaces the phone paired before', once, async () => {
    const first = await openPhone(browser);
    await pairByCode(first.page, { firstTitle: await firstTitle() });
    const second = await openPhone(browser);
    await pairByCode(second.page, { firstTitle: await firstTitle() });
    // Firefox shows one tab of its window at a time: the first phone's page
    // is in the background, where it waits to be shown before it asks again.
    await first.page.bringToFront?.();
    await first.page.waitForSelector('#code', { visible: true });
    await waitForStatus(first.page, 'Not paired');
    await waitForStatus(second.page, 'Linked');
    await noPageErrors(first.errors);
    await noPageErrors(second.errors);
    await Promise.all([first.context.close(), second.context.close()]);
  });
});

async function waitFor(check, waitMs = 10000) {
  const deadline = Date.now() + waitMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('never happened');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
