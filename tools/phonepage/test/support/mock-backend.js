// mock-server.js as the tests' server: its /mock/ endpoints. It handles a
// command before it answers the page's request, so its state is settled as
// soon as the page has its answer.
'use strict';

const { request } = require('./http');

module.exports = function mockBackend(baseUrl) {
  async function control(action, extra = {}) {
    const answer = await request(baseUrl, '/mock/control', { method: 'POST', body: JSON.stringify({ action, ...extra }) });
    if (answer.status !== 200) throw new Error(`mock control ${action}: ${answer.status} ${answer.body}`);
    return JSON.parse(answer.body);
  }

  async function state() {
    return JSON.parse((await request(baseUrl, '/mock/state')).body);
  }

  let key = null;
  async function viewKey() {
    key = key || (await state()).viewKey;
    return key;
  }

  async function view(method, pathname) {
    const answer = await request(baseUrl, pathname, { method, headers: { 'X-Telora-View': await viewKey() }, body: method === 'POST' ? '' : undefined });
    if (answer.status !== 200) throw new Error(`${method} ${pathname}: ${answer.status} ${answer.body}`);
    return JSON.parse(answer.body);
  }

  return {
    reset: () => control('reset'),
    viewKey,
    pairing: () => view('GET', '/api/pairing'),
    offer: () => view('POST', '/api/pairing/offer'),
    setNetwork: (facts) => control('network', facts),
    powerPoint: async () => (await state()).powerPoint,
    commands: async () => (await state()).commands,
    decks: async () => (await state()).decks,
    expireCode: () => control('expire-code'),
    setSerialHandset: (on) => control('serial', { on }),
    serialHandsetLeaves: () => control('serial', { on: false }),
    setPowerPoint: (change) => control('powerpoint', change),
    forgetListing: () => control('forget-listing'),
    pointerSpot: async () => {
      const { shown } = (await state()).pointer;
      return shown && [shown];
    },
    pointerRequests: async () => (await state()).pointer,
    setPointerDelay: (ms) => control('pointer-delay', { ms }),
    setPictures: (change) => control('pictures', change),
  };
};
