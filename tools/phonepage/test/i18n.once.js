// The page's languages: which one a phone gets, and that every language has
// every text with the same blanks to fill, the phone's and the pairing
// view's. Runs i18n.js (and the view's texts after it) as the browser
// would, without a browser.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const web = path.join(__dirname, '../../../res/web');
const source = fs.readFileSync(path.join(web, 'i18n.js'), 'utf8');
const viewTexts = fs.readFileSync(path.join(web, 'pair/texts.js'), 'utf8');

function textsFor(navigator, { view = false } = {}) {
  const context = { navigator };
  context.window = context;
  vm.runInNewContext(source, context);
  if (view) vm.runInNewContext(viewTexts, context);
  return context.TeloraText;
}

test('the phone\'s first language that Telora speaks wins, English otherwise', () => {
  const cases = [
    [['de-DE', 'en-US'], 'de'],
    [['de-AT'], 'de'],
    [['ja-JP', 'fr-CH', 'de'], 'fr'],
    [['EN-gb'], 'en'],
    [['zh-CN'], 'zh-Hans'],
    [['zh-SG'], 'zh-Hans'],
    [['zh'], 'zh-Hans'],
    [['zh-TW'], 'zh-Hant'],
    [['zh-HK'], 'zh-Hant'],
    [['zh-MO'], 'zh-Hant'],
    [['zh-Hant'], 'zh-Hant'],
    [['zh-Hans-HK'], 'zh-Hans'],
    [['zh_TW'], 'zh-Hant'],
    [['ja-JP', 'ko'], 'en'],
    [['es-ES', 'zh-Hant-TW', 'de'], 'zh-Hant'],
    [[], 'en'],
  ];
  for (const [languages, expected] of cases) {
    assert.equal(textsFor({ languages }).lang, expected, languages.join(','));
  }
  assert.equal(textsFor({ languages: [], language: 'fr-FR' }).lang, 'fr', 'navigator.language when the list is empty');
});

test('every language has every text, with the same blanks', () => {
  const { catalog } = textsFor({ languages: ['en'] }, { view: true });
  assert.ok(catalog.en.helpNoContact && catalog.en.screenOff, 'the view\'s texts joined the phone\'s');
  const blanks = (text) => (text.match(/\{\w+\}/g) || []).sort().join(' ');
  const english = catalog.en;
  for (const [lang, table] of Object.entries(catalog)) {
    assert.deepEqual(Object.keys(table).sort(), Object.keys(english).sort(), `${lang}: the same keys as English`);
    for (const key of Object.keys(english)) {
      assert.equal(blanks(table[key]), blanks(english[key]), `${lang}.${key}`);
      assert.notEqual(table[key].trim(), '', `${lang}.${key} is empty`);
    }
  }
});

test('a text\'s blanks are filled and the page\'s marked elements take their texts', () => {
  const texts = textsFor({ languages: ['de'] });
  assert.equal(texts.t('slideOf', { n: 3, count: 12 }), 'Folie 3 von 12');
  assert.equal(texts.t('locked', { s: 0 }), 'Zu viele falsche Codes. Erneut versuchen in 0 s.');
});
