// ---- Sheets: the title list, Go to slide, the presentations -------------

function openDialog(dialog) {
  closeDialogs();
  if (dialog.showModal) dialog.showModal();
  else dialog.setAttribute('open', '');
}

function closeDialogs() {
  var open = document.querySelectorAll('dialog[open]');
  for (var i = 0; i < open.length; i++) open[i].close ? open[i].close() : open[i].removeAttribute('open');
}

var typed = '';

function renderPad() {
  $('goto-number').textContent = typed;
  var max = state.count || MAX_SLIDE;
  var n = parseInt(typed, 10);
  $('pad-go').disabled = !(n >= 1 && n <= max);
  $('goto-range').textContent = t('range', { count: max });
}

function openDecks() {
  listing = { share: listing.share, paths: [], done: false };
  renderDecks();
  openDialog($('decks-dialog'));
  send(LISTING);
}

function openDeck(path) {
  closeDialogs();
  var name = path.slice(path.lastIndexOf('\\') + 1);
  showMessage(t('opening', { name: name }));
  openingName = name;
  stopShow();
  // The binding first: a call without the plug-in goes nowhere. Telora
  // keeps the first binding, so a repeated one costs nothing.
  send(BIND);
  // The launch runs what follows the path's "<" as the next command:
  // "<PPT>" then starts following the show.
  send('CALL:POWERPNT.EXE:' + path + '<<PPT>');
}
