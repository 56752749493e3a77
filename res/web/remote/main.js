// ---- Wiring and the start -------------------------------------------------

function onTap(id, action) {
  $(id).addEventListener('click', action);
}

function wire() {
  onTap('next', function () { pressKeys(KEYS.next); });
  onTap('previous', function () { pressKeys(KEYS.previous); });
  onTap('start', function () {
    pressKeys(KEYS.start).then(function (ok) { if (ok) startShow(); });
  });
  onTap('end', function () {
    pressKeys(KEYS.end).then(function (ok) { if (ok) stopShow(); renderTimer(); });
  });
  // Black and white screen start a show when none runs.
  onTap('black', function () { pressKeys(KEYS.black).then(function (ok) { if (ok) startShow(); }); });
  onTap('white', function () { pressKeys(KEYS.white).then(function (ok) { if (ok) startShow(); }); });
  onTap('timer', restartTimer);
  onTap('check', askForPresentation);
  onTap('slides', function () {
    renderTitleList();
    openDialog($('titles-dialog'));
    var current = $('titles-list').querySelector('[aria-current]');
    if (current) current.scrollIntoView({ block: 'center' });
  });
  onTap('goto', function () {
    typed = '';
    renderPad();
    openDialog($('goto-dialog'));
  });
  onTap('decks', openDecks);
  onTap('decks-refresh', function () {
    listing = { share: listing.share, paths: [], done: false };
    renderDecks();
    send(LISTING);
  });

  $('titles-list').addEventListener('click', function (event) {
    var button = event.target.closest('button[data-slide]');
    if (!button) return;
    closeDialogs();
    goToSlide(parseInt(button.getAttribute('data-slide'), 10));
  });
  $('decks-list').addEventListener('click', function (event) {
    var button = event.target.closest('button[data-path]');
    if (button) openDeck(button.getAttribute('data-path'));
  });
  $('pad').addEventListener('click', function (event) {
    var button = event.target.closest('button');
    if (!button) return;
    if (button.hasAttribute('data-digit')) {
      if (typed.length < 4) typed = (typed + button.getAttribute('data-digit')).replace(/^0+/, '');
    } else if (button.id === 'pad-delete') {
      typed = typed.slice(0, -1);
    } else if (button.id === 'pad-go' && !button.disabled) {
      closeDialogs();
      goToSlide(parseInt(typed, 10));
      return;
    }
    renderPad();
  });

  var dialogs = document.querySelectorAll('dialog');
  for (var i = 0; i < dialogs.length; i++) {
    dialogs[i].addEventListener('click', function (event) {
      // A tap on the backdrop or a close button closes the sheet.
      if (event.target === event.currentTarget || event.target.closest('.close')) event.currentTarget.close();
    });
  }

  $('message').addEventListener('click', function () { $('message').hidden = true; });

  // A tap on the picture shows the title large, a tap on the title the
  // picture again.
  try { slideView = localStorage.getItem('telora.slideView') === 'title' ? 'title' : 'picture'; } catch (e) { /* storage off */ }
  onTap('slide-picture-button', toggleSlideView);
  onTap('slide-title', function () { if (slideView === 'title' && pictureOf(state.slide)) toggleSlideView(); });
  $('titles-dialog').addEventListener('close', function () {
    pictures.inView.clear();
    wantPictures();
  });

  wireNoteSize();
  wireSwipe();
  wirePointer();
  wireScreen();

  $('pair-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var code = $('code').value.replace(/\D/g, '');
    // Six digits, or twelve once Telora saw guessing.
    if (code.length !== 6 && code.length !== 12) {
      setPairMessage(t('pairHint'), 'error');
      return;
    }
    pair({ code: code });
  });

  // Back from sleep, from the background or from the browser's freezer.
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible') relinkNow();
  });
  document.addEventListener('resume', relinkNow);
  window.addEventListener('pageshow', function (event) {
    if (event.persisted) relinkNow();
  });
  window.addEventListener('online', relinkNow);
}

function wireNoteSize() {
  var stored = NaN;
  try { stored = parseInt(localStorage.getItem('telora.notesSize'), 10); } catch (e) { /* storage off */ }
  var index = stored >= 0 && stored < NOTE_SIZES.length ? stored : 3;
  function apply() {
    document.documentElement.style.setProperty('--notes-size', NOTE_SIZES[index] + 'px');
    $('smaller').disabled = index === 0;
    $('larger').disabled = index === NOTE_SIZES.length - 1;
    try { localStorage.setItem('telora.notesSize', String(index)); } catch (e) { /* storage off */ }
  }
  onTap('smaller', function () { if (index > 0) index--; apply(); });
  onTap('larger', function () { if (index < NOTE_SIZES.length - 1) index++; apply(); });
  apply();
}

// A horizontal swipe over the slide and its notes turns the page as a
// finger turns a book's: right to left is forward. Vertical moves stay
// the notes' scrolling.
function wireSwipe() {
  var area = $('swipe');
  var start = null;
  area.addEventListener('touchstart', function (event) {
    start = event.touches.length === 1 ? { x: event.touches[0].clientX, y: event.touches[0].clientY } : null;
  }, { passive: true });
  area.addEventListener('touchend', function (event) {
    if (!start || !event.changedTouches.length) return;
    var dx = event.changedTouches[0].clientX - start.x;
    var dy = event.changedTouches[0].clientY - start.y;
    start = null;
    if (Math.abs(dx) < 60 || Math.abs(dx) < 1.5 * Math.abs(dy)) return;
    if ($('next').disabled) return;
    pressKeys(dx < 0 ? KEYS.next : KEYS.previous);
  }, { passive: true });
  area.addEventListener('touchcancel', function () { start = null; }, { passive: true });
}

function begin() {
  T.apply(document);
  wire();
  renderStatus();
  renderSlide();
  renderTimer();
  var secret = secretFromAddress();
  if (secret) {
    pair({ secret: secret });
  } else {
    connect();
    if (storedToken()) keepScreenOn();
  }
}

begin();
