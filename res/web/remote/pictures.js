// ---- Slide pictures -------------------------------------------------------

// Telora names each slide's picture by a version; a picture is asked for
// with it, so a slide the presenter edited comes anew and an unchanged one
// never twice. An <img> cannot send the token, so a picture comes by fetch
// and is shown through an object URL.
var PICTURES_MAX = 1000;
// Pictures kept beyond those shown: going back a few slides or scrolling the
// thumbnails again costs nothing, and a long deck does not fill the phone.
var PICTURES_KEPT = 40;
// At most two pictures on the way: the phone's few connections to Telora
// carry the stream, the taps and the pointer first.
var PICTURE_FETCHES = 2;

var pictures = {
  versions: [],
  // While a custom show runs, its slides (by their numbers in the deck) in
  // the order it shows them: the slide after the current one is the next of
  // these, not the deck's next.
  order: [],
  // "n:v" -> { n, v, url, image, failed, used }
  kept: new Map(),
  // Slides whose thumbnails are in view, wanted after current and next.
  inView: new Set(),
  queue: [],
  running: 0
};

function onPictures(payload) {
  var list = Array.isArray(payload.versions) ? payload.versions.slice(0, PICTURES_MAX) : [];
  pictures.versions = list.map(function (v) { return typeof v === 'string' && /^[0-9a-f]{8}$/.test(v) ? v : ''; });
  var order = Array.isArray(payload.order) ? payload.order.slice(0, PICTURES_MAX) : [];
  pictures.order = order.filter(function (n) { return n === Math.floor(n) && n >= 1 && n <= PICTURES_MAX; });
  // A slide drawn anew replaces its old picture. One Telora lists as not
  // drawn (as it does for a moment when the phone links again) stays: the
  // same version back is shown without crossing the network again. A
  // picture Telora did not have is asked for again.
  pictures.kept.forEach(function (entry, key) {
    var now = pictures.versions[entry.n - 1];
    if (entry.failed || (now && now !== entry.v)) dropPicture(key);
  });
  // The order may name another slide next.
  renderNext();
  wantPictures();
  renderPictures();
}

// The slide the show brings after n: the next of a custom show that holds
// n, else the deck's next; 0 after the last.
function slideAfter(n) {
  var at = pictures.order.indexOf(n);
  if (at >= 0) return at + 1 < pictures.order.length ? pictures.order[at + 1] : 0;
  return state.count > 0 && n >= state.count ? 0 : n + 1;
}

function pictureKey(n) {
  var v = pictures.versions[n - 1];
  return v ? n + ':' + v : '';
}

// The object URL of slide n's present picture, or '' while it is not here.
function pictureOf(n) {
  var entry = pictures.kept.get(pictureKey(n));
  if (!entry || !entry.url) return '';
  entry.used = ++pictureUse;
  return entry.url;
}
var pictureUse = 0;

// The current slide and the next come before any thumbnail, and the one
// after the next too: a tap on Next then shows its new preview at once,
// without waiting for a picture to cross the network.
function aheadOf(slide) {
  if (slide <= 0) return [];
  var next = slideAfter(slide);
  var after = next > 0 ? slideAfter(next) : 0;
  return [slide, next, after].filter(function (n) { return n > 0; });
}

function wantPictures() {
  var wanted = [];
  if (state.powerPoint === 'open') wanted = aheadOf(state.slide);
  pictures.inView.forEach(function (n) { wanted.push(n); });
  pictures.queue = [];
  wanted.forEach(function (n) {
    var key = pictureKey(n);
    if (key && !pictures.kept.has(key) && pictures.queue.indexOf(n) < 0) pictures.queue.push(n);
  });
  fetchPictures();
}

function fetchPictures() {
  while (pictures.running < PICTURE_FETCHES && pictures.queue.length) fetchPicture(pictures.queue.shift());
}

function fetchPicture(n) {
  var key = pictureKey(n);
  if (!key || pictures.kept.has(key)) return;
  var entry = { n: n, v: pictures.versions[n - 1], url: '', failed: false, used: ++pictureUse };
  pictures.kept.set(key, entry);
  pictures.running++;
  fetch('/api/slides/' + n + '?v=' + entry.v, { headers: withToken({}) }).then(function (response) {
    if (response.status === 401) becomeUnpaired();
    // 404: not this version any more; the next pictures event tells which.
    if (!response.ok) throw new Error('picture ' + key + ': ' + response.status);
    return response.blob();
  }).then(function (blob) {
    if (pictures.kept.get(key) === entry) loadPicture(entry, key, URL.createObjectURL(blob));
  }, function () {
    entry.failed = true;
  }).then(function () {
    pictures.running--;
    fetchPictures();
  });
}

// Loaded into the page's images before it shows anywhere: shown later, the
// picture is there with the title, not a moment after it.
function loadPicture(entry, key, url) {
  var ready = new Image();
  ready.onload = ready.onerror = function () {
    if (pictures.kept.get(key) !== entry) {
      URL.revokeObjectURL(url);
      return;
    }
    entry.url = url;
    entry.image = ready;
    trimPictures();
    renderPictures();
  };
  ready.src = url;
}

function dropPicture(key) {
  var entry = pictures.kept.get(key);
  if (entry && entry.url) URL.revokeObjectURL(entry.url);
  pictures.kept.delete(key);
}

// The least recently shown go first; what is on screen now stays.
function trimPictures() {
  var shown = new Set();
  aheadOf(state.slide).concat(Array.from(pictures.inView)).forEach(function (n) { shown.add(pictureKey(n)); });
  var loaded = [];
  pictures.kept.forEach(function (entry, key) { if (entry.url && !shown.has(key)) loaded.push(key); });
  loaded.sort(function (a, b) { return pictures.kept.get(a).used - pictures.kept.get(b).used; });
  while (loaded.length > PICTURES_KEPT) dropPicture(loaded.shift());
}

// Nothing of this talk may show to whoever pairs the page next.
function forgetPictures() {
  pictures.kept.forEach(function (entry, key) { dropPicture(key); });
  pictures.versions = [];
  pictures.order = [];
  pictures.inView.clear();
  pictures.queue = [];
}

// Sets an <img> to a picture URL, or hides it while there is none.
function showPicture(img, url) {
  if (img.getAttribute('src') !== url) {
    if (url) img.src = url;
    else img.removeAttribute('src');
  }
  img.hidden = !url;
}
