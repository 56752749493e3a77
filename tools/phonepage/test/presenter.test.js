// The presenter's view on the paired phone, opened from the PC's LAN address
// as a real phone opens it: the current slide's picture and the next one's,
// pictures only for the phone's token, and the pointer that follows a
// finger over the show. (The thumbnails are the title list's, in
// remote.test.js.)
'use strict';

const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const {
  backend, launchBrowser, openPhone, waitForTitle, pairByCode, commandAnswer, shoot, noPageErrors, shownTitle,
  powerPointBecomes, pictureRequests, waitForPicture, finger, can, engine, answerTo,
} = require('./support/phone');

let browser;
let phone;
let deck;

// One phone for the file's tests, paired once (each fresh Telora.exe costs
// seconds on the bed): a test goes on from where the one before left the
// show.
before(async () => {
  browser = await launchBrowser();
  await backend.reset();
  deck = (await backend.decks())[0];
  phone = await openPhone(browser);
  phone.pictureRequests = pictureRequests(phone.page);
  await phone.pictureRequests.ready;
  await pairByCode(phone.page, { firstTitle: shownTitle(deck.titles[0]) });
});
after(async () => { await browser?.close(); });
afterEach(async () => { await noPageErrors(phone.errors); });

const aria = (name, role = 'button') => `::-p-aria([name="${name}"][role="${role}"])`;

async function startShow(page) {
  assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X74', () => page.locator('#start').click()), 204);
  await powerPointBecomes({ show: true });
}

describe('the presenter view', () => {
  test('in Pointer mode a finger on the slide moves the pointer over the show, which hides on lift and when the show ends', async (t) => {
    const { page } = phone;
    assert.equal(await page.$(aria('Pointer')), null, 'no pointer while no show runs');
    // The presenter started the show at the PC, and the page is opened anew:
    // it learns that the show runs.
    await backend.setPowerPoint({ show: true, slide: 1 });
    // A page opened anew has no picture yet: it asks for them afresh. The
    // old page is gone before the record starts, as it may still be asking
    // for the show's first picture.
    const address = page.url();
    await page.goto('about:blank');
    phone.pictureRequests.length = 0;
    await page.goto(address);
    await waitForTitle(page, shownTitle(deck.titles[0]));
    await page.locator(aria('Pointer')).click();
    assert.equal(await page.$eval('#pointer', (b) => b.getAttribute('aria-pressed')), 'true');
    await waitForPicture(page, '#pointer-picture', 1);
    const pad = await (await page.$(aria('Pointer pad', 'region'))).$('#pointer-area');
    const box = await pad.boundingBox();
    const at = ([x, y]) => [box.x + x * box.width, box.y + y * box.height];
    // A finger where the engine's automation has touch, else the mouse
    // pointer (WebKitWebDriver): the pad follows Pointer Events, both.
    const touch = finger(page);

    // The reading of the spot that matched the finger first: the server
    // places the slide in the show's window one way for the whole path.
    let placement = null;
    async function spotBecomes(want, what) {
      const deadline = Date.now() + 5000;
      let spot;
      for (;;) {
        spot = await backend.pointerSpot();
        const near = (reading) => Math.abs(reading.x - want[0]) < 0.02 && Math.abs(reading.y - want[1]) < 0.02;
        if (want === null && spot === null) return;
        if (want !== null && spot !== null) {
          const matched = placement === null ? spot.findIndex(near) : near(spot[placement]) ? placement : -1;
          if (matched >= 0) {
            placement = matched;
            return;
          }
        }
        if (Date.now() > deadline) throw new Error(`${what}: the pointer is at ${JSON.stringify(spot)}, not ${JSON.stringify(want)}`);
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    }

    const path = [[0.1, 0.15], [0.3, 0.3], [0.5, 0.5], [0.72, 0.4], [0.9, 0.85]];
    await touch.down(...at(path[0]));
    await spotBecomes(path[0], 'finger down');
    for (const point of path.slice(1)) {
      await touch.move(...at(point));
      await spotBecomes(point, `finger at ${point}`);
    }
    await shoot(page, 'phone-pointer');
    if (typeof backend.pointerRequests === 'function') {
      // A resting finger says where it is again and again: Telora hides a
      // pointer nobody speaks for.
      const { requests: before } = await backend.pointerRequests();
      const said = before.length;
      const deadline = Date.now() + 5000;
      while ((await backend.pointerRequests()).requests.length < said + 3) {
        assert.ok(Date.now() < deadline, 'the resting finger\'s position was not sent again');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const again = (await backend.pointerRequests()).requests.slice(said);
      assert.deepEqual(again.slice(0, 3), Array(3).fill(before.at(-1)));
    }
    await touch.up();
    await spotBecomes(null, 'finger lifted');

    if (typeof backend.setPointerDelay !== 'function') {
      t.diagnostic('the server cannot answer the pointer late: the coalescing and the hidden page are left out');
    } else {
      // A slow answer: one request on its way, the newest position waits.
      await backend.setPointerDelay(120);
      const said = (await backend.pointerRequests()).requests.length;
      const moves = Array.from({ length: 15 }, (_, i) => [0.2 + i * 0.04, 0.6]);
      await touch.down(...at(moves[0]));
      for (const point of moves.slice(1)) await touch.move(...at(point));
      await spotBecomes(moves.at(-1), 'after a quick stroke');
      await touch.up();
      await spotBecomes(null, 'lifted after the stroke');
      const { requests, mostInFlight } = await backend.pointerRequests();
      const stroke = requests.slice(said);
      assert.equal(mostInFlight, 1, 'one pointer request at a time');
      assert.ok(stroke.length < moves.length, `${stroke.length} requests for ${moves.length} moves`);
      assert.deepEqual(stroke.at(-1), { hide: true });
      await backend.setPointerDelay(0);

      if (can.devTools) {
        // A page sent to the background hides the pointer (the window
        // minimised needs DevTools).
        await touch.down(...at(path[2]));
        await spotBecomes(path[2], 'finger down again');
        const cdp = await page.createCDPSession();
        const { windowId } = await cdp.send('Browser.getWindowForTarget');
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
        await spotBecomes(null, 'page hidden');
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
        await touch.up();
      } else {
        t.diagnostic(`${engine}: the page sent to the background needs DevTools: left out`);
      }
    }

    // Leaving the mode while a finger points takes the pointer away.
    await touch.down(...at(path[3]));
    await spotBecomes(path[3], 'finger down before leaving the mode');
    if (can.touch) {
      await page.locator(aria('Pointer')).click();
    } else {
      // A mouse that presses on the pad cannot tap elsewhere too (WebKit
      // has no touch here): the second finger's tap is the button's click.
      await page.$eval(aria('Pointer'), (button) => button.click());
    }
    await spotBecomes(null, 'the mode left');
    assert.equal(await page.$eval('#pointer-pad', (el) => el.hidden), true);
    await touch.up();
    await page.locator(aria('Pointer')).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('telora.slideView')), null,
      'the finger lifted off where the pad was tapped the slide\'s picture under it');
    // Firefox finds a touch's target in what it last painted: the pad
    // shown anew is touched once a frame has shown it, or the finger lands
    // on the slide's picture that was there before.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

    // The show ends at the PC while the finger points: the pointer goes, and
    // the page leaves the mode and says why.
    await touch.down(...at(path[1]));
    await spotBecomes(path[1], 'finger down before the show ends');
    await backend.setPowerPoint({ show: false });
    await spotBecomes(null, 'the show ended');
    await page.waitForFunction(() => document.getElementById('message').textContent === 'The pointer works while a slide show runs.' &&
      document.getElementById('pointer-pad').hidden && document.getElementById('pointer').hidden);
    await touch.up();
    // Read, the presenter taps the message away.
    await page.locator('#message').click();
  });

  test('the current slide\'s picture and the next one\'s with its title follow the show, each fetched once', async (t) => {
    // The show ended at the PC in the test before.
    const { page } = phone;
    await startShow(page);
    const count = deck.titles.length;
    for (let n = 1; n <= count; n++) {
      if (n > 1) {
        assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X27', () => page.locator(aria('Next slide')).click()), 204);
        await waitForTitle(page, shownTitle(deck.titles[n - 1]));
      }
      await waitForPicture(page, '#slide-picture', n);
      const preview = await page.$(aria('Next slide preview', 'region'));
      assert.ok(preview, `slide ${n}: the next slide's preview is there by name`);
      const text = await preview.evaluate((el) => el.textContent.trim().replace(/\s+/g, ' '));
      if (n < count) {
        await waitForPicture(page, '#next-picture', n + 1);
        assert.equal(text, `Next: ${shownTitle(deck.titles[n])}`, `slide ${n}`);
      } else {
        assert.equal(text, 'Next: End of the show', 'the last slide');
        assert.equal(await page.$eval('#next-picture', (img) => img.hidden), true, 'no picture after the last slide');
      }
      if (n === 2) await shoot(page, 'phone-remote-pictures');
    }
    // Back through the show: every picture is the page's already.
    assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X25', () => page.locator(aria('Previous slide')).click()), 204);
    await waitForTitle(page, shownTitle(deck.titles[count - 2]));
    await waitForPicture(page, '#slide-picture', count - 1);
    const asked = phone.pictureRequests.map((r) => `${r.n}:${r.v}`);
    assert.deepEqual(asked, [...new Set(asked)], `no picture crossed the network twice (answers: ${
      phone.pictureRequests.map((r) => `${r.n}:${r.seen.status}`).join(' ')})`);

    // A tap on the picture shows the title large, a tap on the title the picture.
    await page.locator(aria('Show the title large')).click();
    assert.deepEqual(await page.evaluate(() => ({
      picture: document.getElementById('slide-picture-button').hidden,
      caption: document.querySelector('h1').classList.contains('caption'),
    })), { picture: true, caption: false });
    await page.locator('h1').click();
    await waitForPicture(page, '#slide-picture', count - 1);

    // A picture goes to the paired phone alone, and only in its present version.
    const { n: lastAsked, v: version } = phone.pictureRequests.at(-1);
    const path = new URL(`/api/slides/${lastAsked}?v=${version}`, await page.evaluate(() => location.href)).href;
    const answers = await page.evaluate(async (address) => {
      const token = localStorage.getItem('telora.token');
      const get = async (where, headers) => {
        const r = await fetch(where, { headers, cache: 'no-store' });
        return { status: r.status, type: r.headers.get('Content-Type') };
      };
      return {
        withToken: await get(address, { Authorization: `Bearer ${token}` }),
        withoutToken: await get(address, {}),
        wrongToken: await get(address, { Authorization: `Bearer ${'0'.repeat(32)}` }),
        oldVersion: await get(address.replace(/v=[0-9a-f]{8}$/, 'v=00000000'), { Authorization: `Bearer ${token}` }),
      };
    }, path);
    assert.deepEqual(answers, {
      withToken: { status: 200, type: 'image/png' },
      withoutToken: { status: 401, type: 'application/json' },
      wrongToken: { status: 401, type: 'application/json' },
      oldVersion: { status: 404, type: 'application/json' },
    });

    // The rest needs a server whose pictures the test can hold back.
    if (typeof backend.setPictures !== 'function') return t.diagnostic('the server cannot hold pictures back');
    // A slide the presenter edits comes anew, and it alone.
    const before = phone.pictureRequests.length;
    await answerTo((seen) => seen.path.startsWith(`/api/slides/${count - 1}?`), () => backend.setPictures({ edit: count - 1 }));
    await waitForPicture(page, '#slide-picture', count - 1);
    assert.deepEqual(phone.pictureRequests.slice(before).map((r) => r.n), [count - 1], 'only the edited slide is fetched again');
    // Before PowerPoint has drawn them the title shows as it always did.
    await backend.setPictures({ ready: false });
    await page.waitForFunction(() => document.getElementById('slide-picture-button').hidden &&
      !document.querySelector('h1').classList.contains('caption') && document.getElementById('next-picture').hidden);
  });

  test('in a custom show "Next:" is the slide that show brings next, with its picture', async () => {
    const { page } = phone;
    // The test before held the pictures back.
    if (typeof backend.setPictures === 'function') await backend.setPictures({ ready: true });
    // Set up at the PC and started there; the page opened anew learns of it.
    const order = [5, 2, 4];
    await backend.setPowerPoint({ show: true, custom: order });
    await page.reload();
    for (let i = 0; i < order.length; i++) {
      const n = order[i];
      if (i > 0) {
        assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X27', () => page.locator(aria('Next slide')).click()), 204);
      }
      await waitForTitle(page, shownTitle(deck.titles[n - 1]));
      await waitForPicture(page, '#slide-picture', n);
      const last = i + 1 === order.length;
      if (!last) await waitForPicture(page, '#next-picture', order[i + 1]);
      // The order may come a moment after the slide: the preview follows it.
      const want = last ? 'Next: End of the show' : `Next: ${shownTitle(deck.titles[order[i + 1] - 1])}`;
      await page.waitForFunction((text) => document.getElementById('next-preview').textContent.trim().replace(/\s+/g, ' ') === text,
        { timeout: 15000 }, want).catch(async () => {
        const seen = await page.$eval('#next-preview', (el) => el.textContent.trim().replace(/\s+/g, ' '));
        assert.fail(`slide ${n}: the preview says "${seen}", not "${want}"`);
      });
      assert.ok(await page.$(aria('Next slide preview', 'region')), 'the preview is there by name');
      if (last) assert.equal(await page.$eval('#next-picture', (img) => img.hidden), true, 'no picture after the last');
    }
    await backend.setPowerPoint({ show: false });
  });
});
