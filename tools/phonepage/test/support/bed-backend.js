// The real Telora.exe on the Wine bed as the tests' server: bed.js relays
// these to PhoneBed.exe, which restarts Telora.exe for reset(), reads the
// PowerPoint stand-in's state, greets from a serial handset, and gets the
// pairing view's key as a user gets it: it presses Telora's Phone button and
// reads the address Telora.exe opened in the browser (PhoneBed.exe is the
// prefix's browser for http). What Telora.exe gives no way to see or to
// cause is missing, and the tests that need it skip: the texts that reached
// its command reader (commands), an older code (expireCode), a serial
// handset leaving (in a run on a fixed port Telora.exe ends with its link),
// a forgotten listing, made-up network facts (setNetwork: Telora.exe asks
// the system), the pointer's requests and a slow answer to them, and
// pictures withheld or edited. A broken network is the tests' own (the LAN
// proxy). Where the pointer is comes from its window over the show's.
'use strict';

const { request } = require('./http');

// tools/pptstub/SlidePicture.h: 960 by 540 points.
const SLIDE_ASPECT = 16 / 9;

module.exports = function bedBackend(baseUrl) {
  const controlUrl = process.env.TELORA_BED_CONTROL;
  if (!controlUrl) throw new Error('TELORA_BED_CONTROL must name bed.js\'s control');

  async function control(action, extra = {}) {
    const answer = await request(controlUrl, `/${action}`, { method: 'POST', body: JSON.stringify(extra) });
    if (answer.status !== 200) throw new Error(`bed ${action}: ${answer.body}`);
    return JSON.parse(answer.body);
  }

  // The key Telora.exe gave the browser it opened for its Phone button.
  let key = null;
  async function viewKey() {
    key = key || (await control('viewKey')).key;
    return key;
  }

  async function view(method, pathname) {
    const answer = await request(baseUrl, pathname, { method, headers: { 'X-Telora-View': await viewKey() }, body: method === 'POST' ? '' : undefined });
    if (answer.status !== 200) throw new Error(`${method} ${pathname}: ${answer.status} ${answer.body}`);
    return JSON.parse(answer.body);
  }

  return {
    // A fresh Telora.exe makes a fresh view key.
    reset: async () => {
      key = null;
      return control('reset');
    },
    viewKey,
    pairing: () => view('GET', '/api/pairing'),
    offer: () => view('POST', '/api/pairing/offer'),
    powerPoint: async () => {
      const { running, presentation, slide, show, screen } = await control('powerPoint');
      return { running, presentation, slide, show, screen };
    },
    decks: async () => (await control('decks')).decks,
    setSerialHandset: async (on) => {
      if (!on) throw new Error('a serial handset cannot leave Telora.exe on a fixed port without ending it');
      await control('serial');
    },
    setPowerPoint: (change) => control('setPowerPoint', change),
    pointerSpot: async () => {
      const { shown, spot, show } = await control('pointer');
      if (!shown || !show) return null;
      // Telora letterboxes the slide in the show window's client area at
      // the slide's aspect when it knows it (the stand-in's are 16:9), and
      // takes the whole client area when it does not.
      const [left, top, right, bottom] = show;
      const width = Math.min(right - left, (bottom - top) * SLIDE_ASPECT);
      const height = width / SLIDE_ASPECT;
      const x0 = left + (right - left - width) / 2;
      const y0 = top + (bottom - top - height) / 2;
      return [
        { x: (spot[0] - x0) / width, y: (spot[1] - y0) / height },
        { x: (spot[0] - left) / (right - left), y: (spot[1] - top) / (bottom - top) },
      ];
    },
  };
};
