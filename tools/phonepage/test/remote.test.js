// The paired phone as a remote, opened from the PC's LAN address as a real
// phone opens it: moving through the slides, the show's controls, the title
// list with its thumbnails, the shared folder, refusals, the screen kept on
// without a secure context, a lost connection, a phone that slept, another
// handset, its accessible names and its languages.
'use strict';

const { describe, test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const {
  backend, launchBrowser, openPhone, waitForStatus, waitForTitle, shownSlide, pairByCode, commandAnswer,
  shoot, noPageErrors, shownTitle, skipUnless, powerPointBecomes, postedCommands, lanNetwork, baseUrl,
  pictureRequests, waitForPicture, engine, can, finger, listShows,
} = require('./support/phone');

// What runs once, in Chromium: the page's own logic that no engine changes
// (the presenter's flows run in every engine; every tap in every engine
// finds its control by accessible name and role).
const once = engine === 'chromium' ? {} : { skip: `the page's own logic, the same in every engine: run in Chromium (this is ${engine})` };

let browser;
let phone;
let deck;

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });
beforeEach(async () => {
  await backend.reset();
  deck = (await backend.decks())[0];
});
afterEach(async () => {
  if (phone) {
    await noPageErrors(phone.errors);
    await phone.context.close();
  }
  phone = null;
});

async function pairedPhone(options = {}) {
  phone = await openPhone(browser, options);
  // Only a phone that finds the first deck open shows its first slide.
  const firstTitle = options.linkedText ? undefined : shownTitle(deck.titles[0]);
  await pairByCode(phone.page, { firstTitle, ...options });
  return phone.page;
}

const aria = (name, role = 'button') => `::-p-aria([name="${name}"][role="${role}"])`;

async function tap(page, name) {
  await page.locator(aria(name)).click();
}

async function swipe(page, from, to) {
  const box = await (await page.$('#notes-text')).boundingBox();
  const y = box.y + box.height / 2;
  const touch = finger(page);
  await touch.down(box.x + from * box.width, y);
  await touch.move(box.x + (from + to) / 2 * box.width, y);
  await touch.move(box.x + to * box.width, y);
  await touch.up();
}

async function goToWithPad(page, digits, shot) {
  await tap(page, 'Go to slide');
  // The pad is a sheet too: its keys and Go are on screen, not below it
  // (an engine's click would scroll to them where a thumb cannot).
  await page.waitForFunction(() => document.getElementById('goto-dialog').open);
  const pad = await page.$eval('#goto-dialog', (sheet) => {
    const keys = [...sheet.querySelectorAll('#pad button')].map((b) => b.getBoundingClientRect());
    return { top: Math.min(...keys.map((k) => k.top)), bottom: Math.max(...keys.map((k) => k.bottom)), view: innerHeight };
  });
  assert.ok(pad.top >= 0 && pad.bottom <= pad.view + 1, `the pad's keys run from ${pad.top} to ${pad.bottom} of ${pad.view}`);
  for (const digit of digits) await page.locator(`#pad [data-digit="${digit}"]`).click();
  if (shot) await shoot(page, shot);
  await tap(page, 'Go');
}

describe('the remote', () => {
  test('Next, Previous, swipes and Go to slide move PowerPoint, and the page shows the new title and notes', async () => {
    const page = await pairedPhone();
    // The arrow keys move through the slides of a running show.
    assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X74', () => tap(page, 'Start show')), 204);
    await powerPointBecomes({ show: true });
    // Swipes are touch events, which WebKitWebDriver cannot make (it has
    // a mouse pointer only): there the buttons alone move the show.
    const swipes = can.touch ? [
      { name: 'swipe right to left', act: () => swipe(page, 0.85, 0.1), sent: 'PP11FRAMECLASS:0X27', slide: 2 },
      { name: 'swipe left to right', act: () => swipe(page, 0.1, 0.85), sent: 'PP11FRAMECLASS:0X25', slide: 1 },
    ] : [];
    const steps = [
      { name: 'Next slide', act: () => tap(page, 'Next slide'), sent: 'PP11FRAMECLASS:0X27', slide: 2 },
      { name: 'Previous slide', act: () => tap(page, 'Previous slide'), sent: 'PP11FRAMECLASS:0X25', slide: 1 },
      ...swipes,
      { name: 'Go to slide 3, which has no title and no notes', act: () => goToWithPad(page, '3'), sent: 'PP11FRAMECLASS:GOTO3', slide: 3 },
      { name: 'Next to a title holding ">"', act: () => tap(page, 'Next slide'), sent: 'PP11FRAMECLASS:0X27', slide: 4 },
      { name: 'Go to slide 5, a title over 35 units', act: () => goToWithPad(page, '5', 'phone-go-to-slide'), sent: 'PP11FRAMECLASS:GOTO5', slide: 5 },
    ];
    for (const step of steps) {
      const answer = await commandAnswer(page, step.sent, step.act).catch((e) => { throw new Error(`${step.name}: ${e.message}`); });
      assert.equal(answer, 204, step.name);
      await waitForTitle(page, shownTitle(deck.titles[step.slide - 1]));
      const shown = await shownSlide(page);
      assert.equal(shown.number, `Slide ${step.slide} of ${deck.titles.length}`, step.name);
      const notes = deck.notes[step.slide - 1].replace(/\r/g, '\n');
      assert.equal(shown.notes, notes || 'No notes for this slide.', step.name);
      assert.equal((await backend.powerPoint()).slide, step.slide, step.name);
      if (step.slide === 2) await shoot(page, 'phone-remote');
    }
    // Each slide change buzzes once where the browser vibrates (the first
    // slide and every step); a browser without vibration (an iPhone's) gets
    // no call. The calls are counted by a script that runs before the
    // page's, which W3C WebDriver cannot add (WebKit).
    if (can.scriptFirst) {
      const vibrates = await page.evaluate(() => typeof navigator.vibrate === 'function');
      assert.equal(await page.evaluate(() => window.vibrations), vibrates ? 1 + steps.length : 0);
    }
    const posted = postedCommands(page);
    await posted.ready;
    if (can.touch) {
      // A swipe that is mostly vertical scrolls the notes and sends nothing.
      const touch = finger(page);
      await touch.down(200, 300);
      await touch.move(230, 420);
      await touch.up();
    }
    await tap(page, 'Larger notes');
    await tap(page, 'Larger notes');
    await shoot(page, 'phone-notes-large');
    assert.deepEqual(posted, []);
    const size = await page.$eval('#notes-text', (el) => parseFloat(getComputedStyle(el).fontSize));
    assert.ok(size > 20, `notes grew to ${size}px`);
  });

  test('the title list marks the current slide, loads the thumbnails in view only, and goes to the tapped one', async () => {
    const page = await pairedPhone();
    const asked = pictureRequests(page);
    await asked.ready;
    // Held sideways, the sheet shows a few of the slides.
    const upright = page.viewport();
    await page.setViewport({ ...upright, width: upright.height, height: upright.width });
    await waitForPicture(page, '#slide-picture', 1);
    await tap(page, 'Slides');
    await listShows(page, '#titles-list');
    const items = await page.$$eval('#titles-list button', (buttons) => buttons.map((b) => ({
      text: b.textContent, current: b.getAttribute('aria-current') === 'true',
    })));
    assert.deepEqual(items.map((i) => i.text), deck.titles.map((title, i) => `${i + 1}.${shownTitle(title)}`));
    assert.deepEqual(items.map((i) => i.current), deck.titles.map((_, i) => i === 0));

    const inView = await page.$$eval('#titles-list button', (buttons) => {
      const list = document.getElementById('titles-list').getBoundingClientRect();
      return buttons.filter((b) => {
        const box = b.getBoundingClientRect();
        return box.bottom > list.top && box.top < list.bottom;
      }).map((b) => Number(b.getAttribute('data-slide')));
    });
    assert.ok(inView.length >= 2 && inView.length < deck.titles.length, `the sheet shows ${inView.join(',')}: a few, not all of them`);
    for (const n of inView) await waitForPicture(page, `#titles-list img[data-slide="${n}"]`, n);
    // The current slide, the next and the one after come first, in view or
    // not; no other.
    const outOfView = deck.titles.map((_, i) => i + 1).filter((n) => !inView.includes(n) && n > 3);
    assert.ok(outOfView.length > 0, 'some slides are out of view');
    assert.deepEqual(asked.filter((r) => outOfView.includes(r.n)), [], 'slides out of view were not asked for');
    await page.$eval('#titles-list', (list) => { list.scrollTop = list.scrollHeight; });
    await waitForPicture(page, `#titles-list img[data-slide="${deck.titles.length}"]`, deck.titles.length);

    await page.setViewport(upright);
    // The screenshot shows the thumbnails once they are in.
    if (process.env.TELORA_PAGE_SHOTS) {
      await page.$eval('#titles-list', (list) => { list.scrollTop = 0; });
      await page.waitForFunction(() => [...document.querySelectorAll('#titles-list img')].every((img) => !img.hidden && img.complete));
    }
    await shoot(page, 'phone-titles');
    // A thumbnail is named by its slide's number and title.
    const answer = await commandAnswer(page, 'PP11FRAMECLASS:GOTO4', () => tap(page, `Slide 4: ${shownTitle(deck.titles[3])}`));
    assert.equal(answer, 204);
    await waitForTitle(page, deck.titles[3]);
    assert.equal((await backend.powerPoint()).slide, 4);
    assert.equal(await page.$eval('#titles-dialog', (d) => d.open), false);
  });

  test('the show controls reach PowerPoint and the talk timer follows the show', async () => {
    const page = await pairedPhone();
    const steps = [
      { name: 'Start show', sent: 'PP11FRAMECLASS:0X74', show: true, screen: 'normal', timer: true },
      { name: 'Black screen', sent: 'PP11FRAMECLASS:0X42', show: true, screen: 'black', timer: true },
      { name: 'Black screen', sent: 'PP11FRAMECLASS:0X42', show: true, screen: 'normal', timer: true },
      { name: 'White screen', sent: 'PP11FRAMECLASS:0X57', show: true, screen: 'white', timer: true },
      { name: 'End show', sent: 'PP11FRAMECLASS:0X1B', show: false, screen: 'normal', timer: false },
    ];
    for (const step of steps) {
      assert.equal(await commandAnswer(page, step.sent, () => tap(page, step.name)), 204, step.name);
      const ppt = await powerPointBecomes({ show: step.show, screen: step.screen });
      assert.deepEqual({ show: ppt.show, screen: ppt.screen }, { show: step.show, screen: step.screen }, step.name);
      await page.waitForFunction((running) => document.getElementById('timer').classList.contains('running') === running, {}, step.timer);
    }
  });

  test('Presentations lists the shared folder\'s decks and opens the tapped one', async (t) => {
    if (!skipUnless(t, 'setPowerPoint')) return;
    await backend.setPowerPoint({ running: false });
    const page = await pairedPhone({ linkedText: 'PowerPoint is not running' });
    assert.equal(await page.$eval('#next', (b) => b.disabled), true,
      'nothing to drive while PowerPoint is not running');
    await tap(page, 'Presentations');
    await page.waitForSelector('#decks-list button[data-path]');
    await listShows(page, '#decks-list');
    const listed = await page.$$eval('#decks-list button', (buttons) => buttons.map((b) => b.getAttribute('data-path')));
    const decks = await backend.decks();
    assert.deepEqual([...listed].sort(), decks.map((d) => d.path).sort());
    const names = await page.$$eval('#decks-list button', (buttons) => buttons.map((b) => b.textContent));
    assert.ok(names.includes('Safety briefing.pptTraining'), names.join(' | '));
    await shoot(page, 'phone-presentations');
    const sent = postedCommands(page);
    await sent.ready;

    const wanted = decks.find((d) => d.path.endsWith('Safety briefing.ppt'));
    const call = `CALL:POWERPNT.EXE:${wanted.path}<<PPT>`;
    const answer = await commandAnswer(page, call, () => page.locator(`#decks-list button[data-path="${wanted.path.replace(/\\/g, '\\\\')}"]`).click());
    assert.equal(answer, 204);
    await waitForTitle(page, wanted.titles[0]);
    await waitForStatus(page, 'Linked · Safety briefing.ppt');
    assert.equal(await page.$eval('#message', (el) => el.hidden), true, '"Opening …" stayed once the deck was open');
    assert.ok(sent.lastIndexOf('LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ') < sent.lastIndexOf(call), 'the binding goes before the call');
    const ppt = await powerPointBecomes({ presentation: wanted.path, slide: 1 });
    assert.deepEqual({ presentation: ppt.presentation, slide: ppt.slide }, { presentation: wanted.path, slide: 1 });
    assert.equal(await page.$eval('#next', (b) => b.disabled), false);
  });

  test('the status tells PowerPoint not running from no presentation open', once, async (t) => {
    if (!skipUnless(t, 'setPowerPoint')) return;
    const cases = [
      { change: { running: false }, status: 'PowerPoint is not running' },
      { change: { presentation: null }, status: 'No presentation open' },
    ];
    for (const c of cases) {
      await backend.reset();
      await backend.setPowerPoint(c.change);
      const page = await pairedPhone({ linkedText: c.status });
      assert.equal(await page.$eval('#check', (b) => b.hidden), false, c.status);
      await phone.context.close();
      phone = null;
    }
  });

  test('a refused command shows a clear message', once, async (t) => {
    const page = await pairedPhone();
    // Telora reports a refusal on the stream too, whoever sent the text.
    const status = await page.evaluate(async () => (await fetch('/api/command', {
      method: 'POST', body: 'OS:0X27', headers: { Authorization: `Bearer ${localStorage.getItem('telora.token')}` },
    })).status);
    assert.equal(status, 403);
    await page.waitForFunction(() => !document.getElementById('message').hidden &&
      document.getElementById('message').textContent === 'Telora refused this command.');

    if (!skipUnless(t, 'forgetListing')) return;
    await tap(page, 'Presentations');
    await page.waitForSelector('#decks-list button[data-path]');
    await backend.forgetListing();
    const first = await page.$eval('#decks-list button[data-path]', (b) => b.getAttribute('data-path'));
    const answer = await commandAnswer(page, `CALL:POWERPNT.EXE:${first}<<PPT>`, () => page.locator('#decks-list button[data-path]').click());
    assert.equal(answer, 403);
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('This presentation is no longer in the list.'));
    assert.equal(await page.$eval('::-p-aria([role="alert"])', (el) => el.id), 'message', 'the message is an alert');
  });

  test('over plain HTTP from the LAN the screen stays on by a muted inline video from the first tap, and the page says so', async () => {
    const page = await pairedPhone();
    // What a real phone's browser offers there: no secure context, no wake lock.
    assert.deepEqual(await page.evaluate(() => ({ secure: isSecureContext, wakeLock: 'wakeLock' in navigator })), { secure: false, wakeLock: false });
    await page.locator('#notes-text').click();
    await page.waitForFunction(() => !document.getElementById('screen-video').paused);
    const video = await page.$eval('#screen-video', (v) => {
      const box = v.getBoundingClientRect();
      const seen = Math.max(0, Math.min(box.bottom, innerHeight) - Math.max(box.top, 0)) * Math.max(0, Math.min(box.right, innerWidth) - Math.max(box.left, 0));
      return {
        muted: v.muted, inline: v.playsInline, loop: v.loop, ended: v.ended,
        // A video stream: the browser holds the screen for it at any size
        // while most of it is on screen.
        videoTracks: v.srcObject ? v.srcObject.getVideoTracks().filter((track) => track.readyState === 'live').length : 0,
        onScreen: box.width > 0 && seen / (box.width * box.height) > 0.75,
        visible: getComputedStyle(v).visibility === 'visible' && !v.closest('[hidden]'),
      };
    });
    assert.deepEqual(video, { muted: true, inline: true, loop: true, ended: false, videoTracks: 1, onScreen: true, visible: true });
    const note = await page.$eval('#screen-note', (el) => ({ text: el.textContent, hidden: el.hidden, live: el.getAttribute('aria-live') }));
    assert.deepEqual(note, { text: 'The screen stays on.', hidden: false, live: 'polite' });
    await shoot(page, 'phone-screen-on');
  });

  // Hiding the page and showing it again needs Chromium's DevTools; a
  // phone's page from the LAN never has the API (the test above).
  test('where the browser offers the Screen Wake Lock API the page holds it, and again when it is shown anew', {
    skip: !can.devTools && `the window minimised and restored needs DevTools (this is ${engine})`,
  }, async () => {
    // The PC's own browser on loopback is a secure context.
    const page = await pairedPhone({ url: baseUrl });
    assert.equal(await page.evaluate(() => isSecureContext && 'wakeLock' in navigator), true);
    const mode = () => page.$eval('#screen-note', (el) => el.getAttribute('data-mode'));
    await page.waitForFunction(() => document.getElementById('screen-note').getAttribute('data-mode') === 'lock', { polling: 'mutation' });
    assert.equal(await page.$eval('#screen-video', (v) => v.paused), true, 'no video while the lock holds');
    assert.equal(await page.$eval('#screen-text', (el) => el.textContent), 'The screen stays on.');
    // Hidden, the browser lets the lock go; shown again, the page takes it anew.
    const cdp = await page.createCDPSession();
    const { windowId } = await cdp.send('Browser.getWindowForTarget');
    await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
    await page.waitForFunction(() => document.getElementById('screen-note').getAttribute('data-mode') !== 'lock', { polling: 'mutation' });
    await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
    await page.waitForFunction(() => document.getElementById('screen-note').getAttribute('data-mode') === 'lock', { polling: 'mutation' });
    assert.equal(await mode(), 'lock');
  });

  // A page frozen as a sleeping phone's needs Chromium's page lifecycle
  // (DevTools); the relink after a lost stream runs in every engine (the
  // next test).
  test('a phone that slept relinks as it wakes and shows the slide the show is on now', {
    skip: !can.devTools && `freezing the page needs DevTools' page lifecycle (this is ${engine})`,
  }, async (t) => {
    if (!skipUnless(t, 'setPowerPoint')) return;
    const page = await pairedPhone();
    const network = await lanNetwork();
    const cdp = await page.createCDPSession();
    const { windowId } = await cdp.send('Browser.getWindowForTarget');
    const windowState = (state) => cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: state } });
    // The phone sleeps: the page is hidden and frozen, and its stream dies
    // without a word reaching it. The presenter at the PC goes on meanwhile.
    await windowState('minimized');
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    network.silence();
    await backend.setPowerPoint({ show: true, slide: 4 });
    // It wakes: the browser resumes the page and shows it.
    const woke = Date.now();
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
    await windowState('normal');
    await waitForTitle(page, shownTitle(deck.titles[3]));
    t.diagnostic(`from the page's resume to the current slide shown: ${Date.now() - woke} ms`);
    await waitForStatus(page, 'Linked');
    assert.equal(await page.evaluate(() => document.visibilityState), 'visible');
    assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X27', () => tap(page, 'Next slide')), 204, 'the new link carries taps');
    await waitForTitle(page, shownTitle(deck.titles[4]));
  });

  test('a lost connection shows, and once back the page shows the slide the show is on now', async (t) => {
    if (!skipUnless(t, 'setPowerPoint')) return;
    // A phone on the LAN, whose network the test breaks.
    const page = await pairedPhone();
    const network = await lanNetwork();
    network.drop();
    try {
      await waitForStatus(page, 'Connection lost');
      assert.equal(await page.$eval('#next', (b) => b.disabled), true);
      // The presenter at the PC goes on meanwhile.
      await backend.setPowerPoint({ show: true, slide: 5 });
    } finally {
      network.restore();
    }
    await waitForStatus(page, 'Linked');
    await waitForTitle(page, shownTitle(deck.titles[4]));
  });

  test('another handset holding the link stops the phone until it leaves', once, async (t) => {
    if (!skipUnless(t, 'setSerialHandset')) return;
    // The link is the serial handset's first: one that comes while a phone
    // holds it is closed again.
    await backend.setSerialHandset(true);
    const page = await pairedPhone({ linkedText: 'Another handset is connected' });
    for (const name of ['Next slide', 'Start show', 'Presentations']) {
      assert.equal(await page.$eval(`::-p-aria(${name})`, (b) => b.disabled), true, name);
    }
    assert.equal(await page.$eval('#busy-hint', (el) => el.hidden), false);
    assert.equal((await backend.pairing()).handset, 'serial');
    await shoot(page, 'phone-busy');
    if (!skipUnless(t, 'serialHandsetLeaves')) return;
    await backend.serialHandsetLeaves();
    await waitForStatus(page, 'Linked');
    assert.equal(await commandAnswer(page, 'PP11FRAMECLASS:0X27', () => tap(page, 'Next slide')), 204);
    await waitForTitle(page, deck.titles[1]);
  });

  test('controls, slide title, notes and status carry their roles and names', once, async () => {
    const page = await pairedPhone();
    const names = ['Next slide', 'Previous slide', 'Start show', 'End show', 'Black screen', 'White screen', 'Go to slide', 'Presentations'];
    for (const name of names) assert.ok(await page.$(aria(name)), `button "${name}"`);
    assert.ok(await page.$(aria(shownTitle(deck.titles[0]), 'heading')), 'the slide title is a heading');
    const notes = await page.$('::-p-aria([name="Notes"][role="region"])');
    assert.ok(notes, 'the notes are the region "Notes"');
    assert.match(await notes.evaluate((el) => el.textContent), /Introduce the team/);
    const status = await page.$('::-p-aria([role="status"])');
    assert.match(await status.evaluate((el) => el.textContent), /^Linked/);
  });

  test('the manifest lets the phone add the remote to its home screen', once, async () => {
    const page = await pairedPhone();
    let data;
    if (can.devTools) {
      // As the browser reads it, with its complaints.
      const manifest = await (await page.createCDPSession()).send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, []);
      data = JSON.parse(manifest.data);
    } else {
      data = await page.evaluate(async () => (await fetch(document.querySelector('link[rel="manifest"]').href)).json());
    }
    assert.equal(data.start_url, '/');
    assert.equal(data.display, 'standalone');
    assert.ok(data.icons.some((icon) => icon.src === '/icon.svg'));
  });

  test('the page speaks the phone\'s language', once, async (t) => {
    const cases = [
      { languages: ['de-DE', 'de', 'en'], linked: 'Verbunden', next: 'Nächste Folie', shot: 'phone-remote-de' },
      { languages: ['fr-CA'], linked: 'Connecté', next: 'Diapositive suivante' },
      { languages: ['zh-CN', 'zh'], linked: '已连接', next: '下一张幻灯片', shot: 'phone-remote-zh-Hans' },
      { languages: ['zh-TW'], linked: '已連線', next: '下一張投影片' },
    ];
    for (const c of cases) {
      await t.test(c.languages[0], async () => {
        await backend.reset();
        const page = await pairedPhone({ languages: c.languages, linkedText: c.linked });
        assert.ok(await page.$(aria(c.next)), `"${c.next}"`);
        if (c.shot) {
          await commandAnswer(page, 'PP11FRAMECLASS:0X74', () => page.locator('#start').click());
          await powerPointBecomes({ show: true });
          await commandAnswer(page, 'PP11FRAMECLASS:0X27', () => tap(page, c.next));
          await waitForTitle(page, deck.titles[1]);
          await shoot(page, c.shot);
        }
        await noPageErrors(phone.errors);
        await phone.context.close();
        phone = null;
      });
    }
  });
});
