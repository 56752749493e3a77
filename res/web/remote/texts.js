// ---- Texts from Telora ------------------------------------------------

// <TITLES><name><count>< 1.Title>< 2. >... A title may itself hold ">",
// so an item ends only where the next one begins or the text ends.
function parseTitleList(text) {
  var head = /^<TITLES><([\s\S]*?)><(\d+)>(?=< \d+\.|$)/.exec(text);
  if (!head) return null;
  var list = { name: head[1], count: parseInt(head[2], 10), titles: [] };
  var item = /< (\d+)\.([\s\S]*?)>(?=< \d+\.|$)/g;
  item.lastIndex = head[0].length;
  var m;
  while ((m = item.exec(text)) !== null) list.titles[parseInt(m[1], 10) - 1] = m[2].trim();
  return list;
}

// <slide>:<notes>; PowerPoint ends paragraphs with CR and lines with VT.
function parseSlideReport(text) {
  var m = /^(\d+):([\s\S]*)$/.exec(text);
  if (!m) return null;
  return { slide: parseInt(m[1], 10), notes: m[2].replace(/\r\n?|\v/g, '\n').replace(/\s+$/, '') };
}

// SHAREPATH:<folder>FILEPATH:<path>FILEPATH:<path>... with doubled
// backslashes, then FILEPATH:END (all in one text or in several).
var listing = { share: '', paths: [], done: true };

function onListingText(text) {
  var parts = text.split('FILEPATH:');
  var head = parts.shift();
  if (head.indexOf('SHAREPATH:') === 0) {
    listing = { share: head.slice('SHAREPATH:'.length), paths: [], done: false };
  }
  parts.forEach(function (entry) {
    if (entry === 'END') listing.done = true;
    else if (entry !== '' && entry !== 'FIVEEND') listing.paths.push(entry.replace(/\\\\/g, '\\'));
  });
  if (listing.done) renderDecks();
}
