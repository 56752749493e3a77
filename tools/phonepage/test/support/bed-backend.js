// The real Telora.exe on the Wine bed as the tests' server: bed.js relays
// these to PhoneBed.exe, which restarts Telora.exe for reset(), reads the
// PowerPoint stand-in's state and greets from a serial handset. What
// Telora.exe gives no way to see or to cause is missing, and the tests that
// need it skip: the texts that reached its command reader (commands), an
// older code (expireCode), a serial handset leaving (in a run on a fixed port
// Telora.exe ends with its link), and a forgotten listing. A broken network
// is the tests' own (the LAN proxy).
'use strict';

const { request } = require('./http');

module.exports = function bedBackend(baseUrl) {
  const controlUrl = process.env.TELORA_BED_CONTROL;
  if (!controlUrl) throw new Error('TELORA_BED_CONTROL must name bed.js\'s control');

  async function control(action, extra = {}) {
    const answer = await request(controlUrl, `/${action}`, { method: 'POST', body: JSON.stringify(extra) });
    if (answer.status !== 200) throw new Error(`bed ${action}: ${answer.body}`);
    return JSON.parse(answer.body);
  }

  return {
    reset: () => control('reset'),
    pairing: async () => JSON.parse((await request(baseUrl, '/api/pairing')).body),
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
  };
};
