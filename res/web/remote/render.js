// ---- Rendering ----------------------------------------------------------

function setConnection(connection) {
  state.connection = connection;
  if (connection !== 'open') state.linked = false;
  renderStatus();
}

function setPowerPoint(value) {
  state.powerPoint = value;
  if (value !== 'open') {
    state.slide = 0;
    state.notes = '';
    if (value !== 'unknown') stopShow();
  }
  renderStatus();
  renderSlide();
}

function statusKey() {
  switch (state.connection) {
    case 'unpaired': return 'unpaired';
    case 'lost': return 'lost';
    case 'connecting': return 'connecting';
  }
  if (state.busy) return 'busy';
  if (!state.linked) return 'connecting';
  if (state.powerPoint === 'notRunning') return 'notRunning';
  if (state.powerPoint === 'noPresentation') return 'noPresentation';
  return 'linked';
}

function ready() {
  return state.connection === 'open' && state.linked && !state.busy;
}

function renderStatus() {
  var key = statusKey();
  var status = $('status');
  status.setAttribute('data-state', key);
  var text = t(key);
  if (key === 'linked' && state.deckName) text += ' · ' + state.deckName;
  $('status-text').textContent = text;
  $('check').hidden = !(ready() && (key === 'notRunning' || key === 'noPresentation'));
  $('busy-hint').hidden = key !== 'busy';
  $('timer').hidden = key === 'unpaired';
  var canSend = ready();
  var canDrive = canSend && (state.powerPoint === 'open' || state.powerPoint === 'unknown');
  ['next', 'previous', 'start', 'end', 'black', 'white', 'goto', 'slides'].forEach(function (id) {
    $(id).disabled = !canDrive;
  });
  $('decks').disabled = !canSend;
  renderPointerOffer();
  document.body.classList.toggle('stale', state.connection !== 'open' || state.busy);
}

function renderSlide() {
  var number = $('slide-number');
  var title = $('slide-title');
  var notes = $('notes-text');
  if (state.powerPoint === 'open' && state.slide > 0) {
    number.textContent = state.count ? t('slideOf', { n: state.slide, count: state.count }) : t('slideN', { n: state.slide });
    title.textContent = titleOf(state.slide);
    notes.textContent = state.notes || t('noNotes');
    notes.classList.toggle('empty', !state.notes);
  } else {
    number.textContent = state.powerPoint === 'open' && state.count ? t('slideOf', { n: '–', count: state.count }) : '';
    title.textContent = state.powerPoint === 'open' && state.deckName ? state.deckName : 'Telora';
    var hint = state.powerPoint === 'notRunning' || state.powerPoint === 'noPresentation';
    notes.textContent = hint ? t('openHint') : '';
    notes.classList.toggle('empty', true);
  }
  renderNext();
  renderTitleList();
  // The texts are on the page before any picture is asked for.
  wantPictures();
  renderPictures();
}

function onSlide() {
  return state.powerPoint === 'open' && state.slide > 0;
}

// "Next:" and the next slide's title, or that the show ends after this one.
function renderNext() {
  var preview = $('next-preview');
  preview.hidden = !onSlide();
  if (preview.hidden) return;
  var next = slideAfter(state.slide);
  $('next-title').textContent = next === 0 ? t('nextEnd') : titleOf(next);
  preview.classList.toggle('end', next === 0);
}

// The picture or the large title at the top, as the presenter chose.
var slideView = 'picture';

function renderPictures() {
  var current = onSlide() ? pictureOf(state.slide) : '';
  var withPicture = current !== '' && slideView === 'picture';
  showPicture($('slide-picture'), current);
  $('slide-picture-button').hidden = !withPicture;
  $('slide-title').classList.toggle('caption', withPicture);
  var next = onSlide() ? slideAfter(state.slide) : 0;
  showPicture($('next-picture'), next > 0 ? pictureOf(next) : '');
  var thumbs = $('titles-list').querySelectorAll('img[data-slide]');
  for (var i = 0; i < thumbs.length; i++) {
    var n = parseInt(thumbs[i].getAttribute('data-slide'), 10);
    showPicture(thumbs[i], pictures.inView.has(n) ? pictureOf(n) : '');
  }
  renderPointerPicture(current);
}

function toggleSlideView() {
  slideView = slideView === 'picture' ? 'title' : 'picture';
  try { localStorage.setItem('telora.slideView', slideView); } catch (e) { /* storage off */ }
  renderPictures();
}

// A slide without a title sends an empty one; a slide past the end of a
// list too long for Telora's slide text sends none.
function titleOf(n) {
  var title = state.titles[n - 1];
  if (title === undefined) return t('slideN', { n: n });
  return title || t('untitled');
}

// Built anew only when the deck's titles change: a slide change marks the
// current item, and thumbnails already in view stay.
var listedTitles = null;
var thumbWatch = null;

function renderTitleList() {
  var list = $('titles-list');
  var key = JSON.stringify([state.deckName, state.count, state.titles]);
  if (key !== listedTitles) {
    listedTitles = key;
    buildTitleList(list);
  }
  var buttons = list.querySelectorAll('button[data-slide]');
  for (var i = 0; i < buttons.length; i++) {
    if (i + 1 === state.slide) buttons[i].setAttribute('aria-current', 'true');
    else buttons[i].removeAttribute('aria-current');
  }
}

function buildTitleList(list) {
  if (!thumbWatch && window.IntersectionObserver) {
    // Only the thumbnails in the sheet's view ask for their pictures.
    thumbWatch = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        var n = parseInt(entry.target.getAttribute('data-slide'), 10);
        if (entry.isIntersecting) pictures.inView.add(n);
        else pictures.inView.delete(n);
      });
      wantPictures();
      renderPictures();
    }, { root: list });
  }
  if (thumbWatch) thumbWatch.disconnect();
  pictures.inView.clear();
  list.textContent = '';
  for (var i = 0; i < state.count; i++) {
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('data-slide', String(i + 1));
    button.setAttribute('aria-label', t('thumbName', { n: i + 1, title: titleOf(i + 1) }));
    var thumb = document.createElement('span');
    thumb.className = 'thumb';
    var img = document.createElement('img');
    img.alt = '';
    img.hidden = true;
    img.setAttribute('data-slide', String(i + 1));
    thumb.appendChild(img);
    var n = document.createElement('span');
    n.className = 'n';
    n.textContent = (i + 1) + '.';
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = titleOf(i + 1);
    button.appendChild(thumb);
    button.appendChild(n);
    button.appendChild(name);
    item.appendChild(button);
    list.appendChild(item);
    if (thumbWatch) thumbWatch.observe(button);
  }
}

function renderDecks() {
  var list = $('decks-list');
  list.textContent = '';
  list.setAttribute('aria-busy', listing.done ? 'false' : 'true');
  $('decks-share').textContent = listing.share;
  if (!listing.done) {
    list.appendChild(note(t('loading')));
    return;
  }
  if (!listing.paths.length) {
    list.appendChild(note(t('empty')));
    return;
  }
  var entries = listing.paths.map(function (path) {
    return { path: path, shown: pathInShare(path, listing.share) };
  }).sort(function (a, b) {
    return a.shown.localeCompare(b.shown, T.lang, { sensitivity: 'base', numeric: true });
  });
  entries.forEach(function (entry) {
    var slash = entry.shown.lastIndexOf('\\');
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('data-path', entry.path);
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = entry.shown.slice(slash + 1);
    button.appendChild(name);
    if (slash > 0) {
      var folder = document.createElement('span');
      folder.className = 'folder';
      folder.textContent = entry.shown.slice(0, slash);
      button.appendChild(folder);
    }
    item.appendChild(button);
    list.appendChild(item);
  });
}

function note(text) {
  var item = document.createElement('li');
  item.className = 'note';
  item.textContent = text;
  return item;
}

// The part of the path below the shared folder, which is all the presenter
// needs to recognise a file.
function pathInShare(path, share) {
  var marker = '\\' + share.toLowerCase() + '\\';
  var at = share ? path.toLowerCase().indexOf(marker) : -1;
  if (at >= 0) return path.slice(at + marker.length);
  return path.replace(/^[A-Za-z]:\\/, '');
}

var messageTimer = null;

function showMessage(text) {
  var message = $('message');
  message.textContent = text;
  message.hidden = false;
  clearTimeout(messageTimer);
  messageTimer = setTimeout(function () { message.hidden = true; }, 7000);
}
