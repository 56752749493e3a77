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

  return {
    reset: () => control('reset'),
    pairing: async () => JSON.parse((await request(baseUrl, '/api/pairing')).body),
    powerPoint: async () => (await state()).powerPoint,
    commands: async () => (await state()).commands,
    decks: async () => (await state()).decks,
    expireCode: () => control('expire-code'),
    setSerialHandset: (on) => control('serial', { on }),
    serialHandsetLeaves: () => control('serial', { on: false }),
    setPowerPoint: (change) => control('powerpoint', change),
    forgetListing: () => control('forget-listing'),
  };
};
