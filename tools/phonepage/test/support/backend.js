// The server side of the page's tests: reads what the pretend PowerPoint got
// and plays the presenter at the PC. TELORA_PAGE_BACKEND names it: "mock"
// (the default) for mock-server.js, or the path of a module that exports the
// same function for another server (bed-backend.js: Telora.exe on the Wine
// bed and its PowerPoint stand-in, run by ../../bed.js).
//
// A backend is made by backend(baseUrl) and offers:
//   reset()                 fresh state: no phone paired, PowerPoint running
//                           with decks()[0] at slide 1, no show, no lock
//   viewKey()               the key of the pairing view (Telora gives it to
//                           the browser it opens for the Phone button)
//   pairing()               GET /api/pairing, with the view key
//   offer()                 POST /api/pairing/offer: a new code on offer, as
//                           the pairing view makes when it opens
//   powerPoint()            {running, presentation, slide, show, screen} now;
//                           a command the server answered may still be on its
//                           way to PowerPoint (phone.js's powerPointBecomes)
//   decks()                 [{path, titles, notes}] of the shared folder
// and, where the server can be made to, each of these (a test that needs a
// missing one is skipped, or leaves out the checks that need it):
//   commands()              the handset texts that reached the command reader
//   expireCode()            the code on offer is older than its lifetime
//   setNetwork(facts)       what Windows tells of the network: {category,
//                           firewallRule, addresses (more LAN addresses),
//                           lastContact (seconds, or null)}
//   setSerialHandset(true)  a Bluetooth or cable handset takes the free link
//   serialHandsetLeaves()   that handset goes away while Telora runs on
//   setPowerPoint(change)   the presenter at the PC: {running, presentation,
//                           slide, show}
//   forgetListing()         the paths listed to the phone no longer count
//   pointerSpot()           where the pointer is drawn over the show, as
//                           fractions {x, y} of the slide: one reading for
//                           each way the server may place the slide in the
//                           show's window; null while hidden
//   pointerRequests()       {requests: the bodies of POST /api/pointer in
//                           order, mostInFlight: the most at once}
//   setPointerDelay(ms)     the server answers the pointer that much later
//   setPictures(change)     {ready: false} the slides have no pictures yet,
//                           {ready: true, edit: n} they have, slide n anew
'use strict';

const path = require('node:path');

function loadBackend(baseUrl) {
  const name = process.env.TELORA_PAGE_BACKEND || 'mock';
  const make = name === 'mock' ? require('./mock-backend') : require(path.resolve(name));
  return make(baseUrl);
}

module.exports = { loadBackend };
