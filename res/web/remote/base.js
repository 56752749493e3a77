// The phone remote. It speaks the handset's texts to Telora over
// POST /api/command and hears Telora's answers and slide texts on the event
// stream, which is also the link: while it is open the phone is the handset.
// tools/phonepage/bundle.sh joins the files of res/web/remote/ in a fixed
// order inside one function: they share its names, and this one comes first.

var T = window.TeloraText;
var t = T.t;

var BIND = 'LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ';
// The plug-in takes this alias for whichever PowerPoint frame exists and
// sends the keys to the running show when there is one.
var FRAME = 'PP11FRAMECLASS';
// The running show's window.
var SHOW_CLASS = 'SCREENCLASS';
var KEYS = { next: '0X27', previous: '0X25', start: '0X74', end: '0X1B', black: '0X42', white: '0X57' };
var LISTING = 'TYPE:.PPT;.PPTX;.PPS;.PPSX;';
// Asked one by one when the alias finds no open presentation: a frame of
// any of them means PowerPoint runs with nothing open.
var FRAME_PROBES = ['PPTFRAMECLASS', 'PP12FRAMECLASS', 'PP10FRAMECLASS', 'PP9FRAMECLASS'];
var MAX_SLIDE = 9999;
var NOTE_SIZES = [14, 16, 18, 20, 23, 26, 30, 35, 40];

function $(id) { return document.getElementById(id); }

var state = {
  connection: 'connecting', // connecting | open | lost | unpaired
  everOpened: false,
  linked: false,
  busy: false,
  powerPoint: 'unknown', // unknown | notRunning | noPresentation | open
  deckName: '',
  titles: [],
  count: 0,
  slide: 0,
  notes: '',
  showRunning: false
};
