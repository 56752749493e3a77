// ---- The pointer ----------------------------------------------------------

// The pad is the current slide's picture and a finger on it points at the
// same spot of the slide on the PC: absolute, as a presenter points at a
// picture, so the pointer is where the finger is without a cursor to find
// first, and the presenter can look at the phone or at the screen alike.
// Telora hides the pointer when no position came for a while: a resting
// finger says so again at this pace.
var POINTER_RESEND_MS = 100;

var pointer = {
  on: false,
  finger: null, // the pointerId of the finger on the pad
  busy: false, // a request is on its way: only the newest waits behind it
  waiting: null,
  last: null,
  sentAt: 0,
  resend: null
};

// While the show runs, as far as the page knows: it started it, or Telora
// said so.
function pointerOffered() {
  return ready() && state.powerPoint === 'open' && state.showRunning;
}

function renderPointerOffer() {
  var button = $('pointer');
  button.hidden = !pointerOffered();
  button.setAttribute('aria-pressed', pointer.on ? 'true' : 'false');
  if (pointer.on && button.hidden) leavePointer(true);
}

function enterPointer() {
  if (!pointerOffered()) return;
  pointer.on = true;
  $('swipe').hidden = true;
  $('pointer-pad').hidden = false;
  renderPointerOffer();
  renderPictures();
}

// hide: whether Telora may still show the pointer; not after it said that
// no show runs.
function leavePointer(hide) {
  if (!pointer.on) return;
  pointer.on = false;
  liftFinger(hide);
  $('swipe').hidden = false;
  $('pointer-pad').hidden = true;
  renderPointerOffer();
}

function renderPointerPicture(url) {
  if (!pointer.on) return;
  var img = $('pointer-picture');
  showPicture(img, url);
  $('pointer-title').textContent = url ? '' : $('slide-title').textContent;
  $('pointer-slide').textContent = $('slide-number').textContent;
}

function fingerAt(event) {
  var box = $('pointer-area').getBoundingClientRect();
  function fraction(at, start, size) {
    return size > 0 ? Math.round(Math.min(1, Math.max(0, (at - start) / size)) * 10000) / 10000 : 0.5;
  }
  return { x: fraction(event.clientX, box.left, box.width), y: fraction(event.clientY, box.top, box.height) };
}

function pointAt(position) {
  pointer.last = position;
  var dot = $('pointer-dot');
  dot.style.left = position.x * 100 + '%';
  dot.style.top = position.y * 100 + '%';
  dot.hidden = false;
  sendPointer(position);
}

function liftFinger(hide) {
  clearInterval(pointer.resend);
  pointer.resend = null;
  pointer.finger = null;
  pointer.last = null;
  $('pointer-dot').hidden = true;
  if (hide) sendPointer({ hide: true });
  else pointer.waiting = null;
}

function sendPointer(body) {
  if (pointer.busy) pointer.waiting = body;
  else postPointer(body);
}

function postPointer(body) {
  pointer.busy = true;
  pointer.sentAt = Date.now();
  fetch('/api/pointer', {
    method: 'POST',
    body: JSON.stringify(body),
    headers: withToken({ 'Content-Type': 'application/json' }),
    cache: 'no-store',
    // The last word of a page going to the background still goes out.
    keepalive: body.hide === true
  }).then(function (response) {
    if (response.status === 401) becomeUnpaired();
    else if (response.status === 409) return response.json().catch(function () { return {}; }).then(pointerRefused);
  }, function () { /* a lost position: the next one or the resend follows */ }).then(function () {
    pointer.busy = false;
    var next = pointer.waiting;
    pointer.waiting = null;
    if (next) postPointer(next);
  });
}

function pointerRefused(answer) {
  pointer.waiting = null;
  if (!pointer.on) return;
  leavePointer(false);
  if (answer.error === 'no-show') {
    stopShow();
    showMessage(t('pointerNeedsShow'));
  } else {
    showMessage(t('notLinked'));
  }
}

function wirePointer() {
  onTap('pointer', function () {
    if (pointer.on) leavePointer(true);
    else enterPointer();
  });
  var area = $('pointer-area');
  area.addEventListener('pointerdown', function (event) {
    if (pointer.finger !== null || !event.isPrimary) return;
    pointer.finger = event.pointerId;
    area.setPointerCapture(event.pointerId);
    pointAt(fingerAt(event));
    pointer.resend = setInterval(function () {
      if (pointer.last && !pointer.busy && Date.now() - pointer.sentAt >= POINTER_RESEND_MS) postPointer(pointer.last);
    }, POINTER_RESEND_MS / 2);
  });
  area.addEventListener('pointermove', function (event) {
    if (event.pointerId === pointer.finger) pointAt(fingerAt(event));
  });
  function lifted(event) {
    if (event.pointerId === pointer.finger) liftFinger(true);
  }
  area.addEventListener('pointerup', lifted);
  area.addEventListener('pointercancel', lifted);
  // A finger that leaves the pad where the mode has ended taps nothing
  // there (the slide's picture would turn into its title).
  area.addEventListener('touchstart', function (event) { event.preventDefault(); }, { passive: false });
  $('pointer-picture').addEventListener('load', function (event) {
    var img = event.target;
    if (img.naturalWidth && img.naturalHeight) area.style.aspectRatio = img.naturalWidth + ' / ' + img.naturalHeight;
  });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden' && pointer.on) liftFinger(true);
  });
}
