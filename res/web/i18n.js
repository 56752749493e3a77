// Texts of the phone remote and the pairing view in the languages of
// Telora's modules. The phone's own language list decides, not the PC's:
// the presenter reads these on the phone.
(function (global) {
  'use strict';

  var catalog = {
    en: {
      connecting: 'Connecting…',
      linked: 'Linked',
      notRunning: 'PowerPoint is not running',
      noPresentation: 'No presentation open',
      lost: 'Connection lost – reconnecting…',
      busy: 'Another handset is connected',
      busyHint: 'Telora is serving another handset (Bluetooth or cable). The phone sends nothing until it is free.',
      unpaired: 'Not paired',
      checkAgain: 'Check again',
      next: 'Next slide',
      previous: 'Previous slide',
      startShow: 'Start show',
      endShow: 'End show',
      black: 'Black screen',
      white: 'White screen',
      goTo: 'Go to slide',
      presentations: 'Presentations',
      slides: 'Slides',
      notes: 'Notes',
      noNotes: 'No notes for this slide.',
      openHint: 'Open a presentation with “Presentations”.',
      smaller: 'Smaller notes',
      larger: 'Larger notes',
      slideOf: 'Slide {n} of {count}',
      slideN: 'Slide {n}',
      untitled: '(no title)',
      timer: 'Talk timer {time}, tap to reset',
      close: 'Close',
      go: 'Go',
      deleteDigit: 'Delete digit',
      slideNumber: 'Slide number',
      range: 'Enter a slide number from 1 to {count}.',
      loading: 'Loading…',
      empty: 'No presentations in the shared folder.',
      refresh: 'Refresh',
      opening: 'Opening {name}…',
      refusedNotAllowed: 'Telora refused this command.',
      refusedUnknownPath: 'This presentation is no longer in the list. Refresh the list and try again.',
      refusedTooLong: 'This command is too long.',
      notLinked: 'Not linked: the command was not sent.',
      sendFailed: 'The command did not reach Telora.',
      pairTitle: 'Pair this phone',
      pairHint: 'Enter the six-digit code that Telora shows on the PC, or scan its QR code.',
      pairCode: 'Pairing code',
      pair: 'Pair',
      pairing: 'Pairing…',
      wrongCode: 'Wrong code. Check the code on the PC and try again.',
      locked: 'Too many wrong codes. Try again in {s} s.',
      linkUsed: 'This pairing link is no longer valid. Scan the QR code again or enter the code.',
      pairFailed: 'Pairing failed. Is the phone on the same network as the PC?',
      noOffer: 'No code is on offer. Press the Phone button in Telora on the PC for a new one.',
      screenOn: 'The screen stays on.',
      screenTap: 'Tap anywhere to keep the screen on.',
      screenOff: 'This phone may turn its screen off: set its screen timeout longer than the talk.'
    },
    de: {
      connecting: 'Verbindung wird hergestellt…',
      linked: 'Verbunden',
      notRunning: 'PowerPoint läuft nicht',
      noPresentation: 'Keine Präsentation geöffnet',
      lost: 'Verbindung unterbrochen – neuer Versuch…',
      busy: 'Ein anderes Handy ist verbunden',
      busyHint: 'Telora bedient ein anderes Handy (Bluetooth oder Kabel). Dieses Handy sendet nichts, bis es frei ist.',
      unpaired: 'Nicht gekoppelt',
      checkAgain: 'Erneut prüfen',
      next: 'Nächste Folie',
      previous: 'Vorherige Folie',
      startShow: 'Präsen\u00ADtation starten',
      endShow: 'Präsen\u00ADtation beenden',
      black: 'Schwarzer Bildschirm',
      white: 'Weißer Bildschirm',
      goTo: 'Zu Folie springen',
      presentations: 'Präsentationen',
      slides: 'Folien',
      notes: 'Notizen',
      noNotes: 'Keine Notizen zu dieser Folie.',
      openHint: 'Öffnen Sie eine Präsentation über „Präsentationen“.',
      smaller: 'Notizen kleiner',
      larger: 'Notizen größer',
      slideOf: 'Folie {n} von {count}',
      slideN: 'Folie {n}',
      untitled: '(ohne Titel)',
      timer: 'Vortragszeit {time}, tippen zum Zurücksetzen',
      close: 'Schließen',
      go: 'Los',
      deleteDigit: 'Ziffer löschen',
      slideNumber: 'Foliennummer',
      range: 'Geben Sie eine Foliennummer von 1 bis {count} ein.',
      loading: 'Wird geladen…',
      empty: 'Keine Präsentationen im freigegebenen Ordner.',
      refresh: 'Aktualisieren',
      opening: '{name} wird geöffnet…',
      refusedNotAllowed: 'Telora hat diesen Befehl abgelehnt.',
      refusedUnknownPath: 'Diese Präsentation steht nicht mehr in der Liste. Aktualisieren Sie die Liste und versuchen Sie es erneut.',
      refusedTooLong: 'Dieser Befehl ist zu lang.',
      notLinked: 'Nicht verbunden: Der Befehl wurde nicht gesendet.',
      sendFailed: 'Der Befehl hat Telora nicht erreicht.',
      pairTitle: 'Dieses Handy koppeln',
      pairHint: 'Geben Sie den sechsstelligen Code ein, den Telora auf dem PC anzeigt, oder scannen Sie den QR-Code.',
      pairCode: 'Kopplungscode',
      pair: 'Koppeln',
      pairing: 'Wird gekoppelt…',
      wrongCode: 'Falscher Code. Prüfen Sie den Code auf dem PC und versuchen Sie es erneut.',
      locked: 'Zu viele falsche Codes. Erneut versuchen in {s} s.',
      linkUsed: 'Dieser Kopplungslink gilt nicht mehr. Scannen Sie den QR-Code erneut oder geben Sie den Code ein.',
      pairFailed: 'Kopplung fehlgeschlagen. Ist das Handy im selben Netzwerk wie der PC?',
      noOffer: 'Es gibt gerade keinen Code. Drücken Sie in Telora auf dem PC auf „Handy“ für einen neuen.',
      screenOn: 'Der Bildschirm bleibt an.',
      screenTap: 'Tippen Sie irgendwohin, damit der Bildschirm an bleibt.',
      screenOff: 'Dieses Handy schaltet den Bildschirm eventuell ab: Stellen Sie die Bildschirm-Zeitüberschreitung länger als den Vortrag ein.'
    },
    fr: {
      connecting: 'Connexion…',
      linked: 'Connecté',
      notRunning: 'PowerPoint n’est pas lancé',
      noPresentation: 'Aucune présentation ouverte',
      lost: 'Connexion perdue – nouvelle tentative…',
      busy: 'Un autre téléphone est connecté',
      busyHint: 'Telora sert un autre téléphone (Bluetooth ou câble). Ce téléphone n’envoie rien tant que l’autre est connecté.',
      unpaired: 'Non appairé',
      checkAgain: 'Vérifier à nouveau',
      next: 'Diapositive suivante',
      previous: 'Diapositive précédente',
      startShow: 'Lancer le diaporama',
      endShow: 'Arrêter le diaporama',
      black: 'Écran noir',
      white: 'Écran blanc',
      goTo: 'Aller à la diapositive',
      presentations: 'Présentations',
      slides: 'Diapositives',
      notes: 'Notes',
      noNotes: 'Pas de notes pour cette diapositive.',
      openHint: 'Ouvrez une présentation avec « Présentations ».',
      smaller: 'Notes plus petites',
      larger: 'Notes plus grandes',
      slideOf: 'Diapositive {n} sur {count}',
      slideN: 'Diapositive {n}',
      untitled: '(sans titre)',
      timer: 'Durée de l’exposé {time}, toucher pour remettre à zéro',
      close: 'Fermer',
      go: 'OK',
      deleteDigit: 'Effacer le chiffre',
      slideNumber: 'Numéro de diapositive',
      range: 'Saisissez un numéro de 1 à {count}.',
      loading: 'Chargement…',
      empty: 'Aucune présentation dans le dossier partagé.',
      refresh: 'Actualiser',
      opening: 'Ouverture de {name}…',
      refusedNotAllowed: 'Telora a refusé cette commande.',
      refusedUnknownPath: 'Cette présentation n’est plus dans la liste. Actualisez la liste et réessayez.',
      refusedTooLong: 'Cette commande est trop longue.',
      notLinked: 'Non connecté : la commande n’a pas été envoyée.',
      sendFailed: 'La commande n’est pas parvenue à Telora.',
      pairTitle: 'Appairer ce téléphone',
      pairHint: 'Saisissez le code à six chiffres affiché par Telora sur le PC, ou scannez son code QR.',
      pairCode: 'Code d’appairage',
      pair: 'Appairer',
      pairing: 'Appairage…',
      wrongCode: 'Code incorrect. Vérifiez le code sur le PC et réessayez.',
      locked: 'Trop de codes incorrects. Réessayez dans {s} s.',
      linkUsed: 'Ce lien d’appairage n’est plus valable. Scannez à nouveau le code QR ou saisissez le code.',
      pairFailed: 'Échec de l’appairage. Le téléphone est-il sur le même réseau que le PC ?',
      noOffer: 'Aucun code n’est proposé. Appuyez sur le bouton Téléphone de Telora sur le PC pour en obtenir un.',
      screenOn: 'L’écran reste allumé.',
      screenTap: 'Touchez l’écran pour le garder allumé.',
      screenOff: 'Ce téléphone peut éteindre son écran : réglez sa mise en veille sur une durée plus longue que l’exposé.'
    },
    'zh-Hans': {
      connecting: '正在连接…',
      linked: '已连接',
      notRunning: 'PowerPoint 未运行',
      noPresentation: '未打开演示文稿',
      lost: '连接已断开，正在重新连接…',
      busy: '另一部手机已连接',
      busyHint: 'Telora 正在为另一部手机（蓝牙或数据线）服务。在其断开之前，本手机不会发送任何命令。',
      unpaired: '未配对',
      checkAgain: '重新检查',
      next: '下一张幻灯片',
      previous: '上一张幻灯片',
      startShow: '开始放映',
      endShow: '结束放映',
      black: '黑屏',
      white: '白屏',
      goTo: '转到幻灯片',
      presentations: '演示文稿',
      slides: '幻灯片',
      notes: '备注',
      noNotes: '此幻灯片没有备注。',
      openHint: '请通过“演示文稿”打开一个演示文稿。',
      smaller: '缩小备注',
      larger: '放大备注',
      slideOf: '第 {n} 张，共 {count} 张',
      slideN: '第 {n} 张',
      untitled: '（无标题）',
      timer: '演讲计时 {time}，轻触重置',
      close: '关闭',
      go: '转到',
      deleteDigit: '删除数字',
      slideNumber: '幻灯片编号',
      range: '请输入 1 到 {count} 之间的编号。',
      loading: '正在加载…',
      empty: '共享文件夹中没有演示文稿。',
      refresh: '刷新',
      opening: '正在打开 {name}…',
      refusedNotAllowed: 'Telora 拒绝了此命令。',
      refusedUnknownPath: '此演示文稿已不在列表中。请刷新列表后重试。',
      refusedTooLong: '此命令过长。',
      notLinked: '未连接：命令未发送。',
      sendFailed: '命令未能送达 Telora。',
      pairTitle: '配对此手机',
      pairHint: '请输入 PC 上 Telora 显示的六位数字代码，或扫描其二维码。',
      pairCode: '配对代码',
      pair: '配对',
      pairing: '正在配对…',
      wrongCode: '代码错误。请核对 PC 上的代码后重试。',
      locked: '错误次数过多。请在 {s} 秒后重试。',
      linkUsed: '此配对链接已失效。请重新扫描二维码或输入代码。',
      pairFailed: '配对失败。手机与 PC 是否在同一网络中？',
      noOffer: '当前没有可用的代码。请在 PC 上的 Telora 中按“手机”按钮获取新代码。',
      screenOn: '屏幕保持常亮。',
      screenTap: '轻触任意位置以保持屏幕常亮。',
      screenOff: '此手机可能会关闭屏幕：请将其自动锁屏时间设置得比演讲更长。'
    },
    'zh-Hant': {
      connecting: '正在連線…',
      linked: '已連線',
      notRunning: 'PowerPoint 未執行',
      noPresentation: '未開啟簡報',
      lost: '連線中斷，正在重新連線…',
      busy: '另一支手機已連線',
      busyHint: 'Telora 正在服務另一支手機（藍牙或傳輸線）。在其中斷連線之前，本手機不會傳送任何命令。',
      unpaired: '未配對',
      checkAgain: '重新檢查',
      next: '下一張投影片',
      previous: '上一張投影片',
      startShow: '開始放映',
      endShow: '結束放映',
      black: '黑色畫面',
      white: '白色畫面',
      goTo: '跳至投影片',
      presentations: '簡報',
      slides: '投影片',
      notes: '備忘稿',
      noNotes: '此投影片沒有備忘稿。',
      openHint: '請透過「簡報」開啟一份簡報。',
      smaller: '縮小備忘稿',
      larger: '放大備忘稿',
      slideOf: '第 {n} 張，共 {count} 張',
      slideN: '第 {n} 張',
      untitled: '（無標題）',
      timer: '演講計時 {time}，輕觸重設',
      close: '關閉',
      go: '前往',
      deleteDigit: '刪除數字',
      slideNumber: '投影片編號',
      range: '請輸入 1 到 {count} 之間的編號。',
      loading: '正在載入…',
      empty: '共用資料夾中沒有簡報。',
      refresh: '重新整理',
      opening: '正在開啟 {name}…',
      refusedNotAllowed: 'Telora 拒絕了此命令。',
      refusedUnknownPath: '此簡報已不在清單中。請重新整理清單後再試一次。',
      refusedTooLong: '此命令過長。',
      notLinked: '未連線：命令未傳送。',
      sendFailed: '命令未能送達 Telora。',
      pairTitle: '配對此手機',
      pairHint: '請輸入 PC 上 Telora 顯示的六位數代碼，或掃描其 QR 碼。',
      pairCode: '配對代碼',
      pair: '配對',
      pairing: '正在配對…',
      wrongCode: '代碼錯誤。請核對 PC 上的代碼後再試一次。',
      locked: '錯誤次數過多。請在 {s} 秒後再試。',
      linkUsed: '此配對連結已失效。請重新掃描 QR 碼或輸入代碼。',
      pairFailed: '配對失敗。手機與 PC 是否在同一個網路中？',
      noOffer: '目前沒有可用的代碼。請在 PC 上的 Telora 中按「手機」按鈕取得新代碼。',
      screenOn: '螢幕保持開啟。',
      screenTap: '輕觸任意位置以保持螢幕開啟。',
      screenOff: '此手機可能會關閉螢幕：請將其螢幕自動關閉時間設定得比演講更長。'
    }
  };

  // The first of the phone's languages that Telora speaks. Chinese goes by
  // script first (zh-Hans-HK is simplified), then by region: Taiwan, Hong
  // Kong and Macao read traditional characters.
  function pickLanguage(languages) {
    for (var i = 0; i < languages.length; i++) {
      var tag = String(languages[i] || '').toLowerCase().replace(/_/g, '-');
      var primary = tag.split('-')[0];
      if (primary === 'zh') {
        if (/-hans(-|$)/.test(tag)) return 'zh-Hans';
        if (/-(hant|tw|hk|mo)(-|$)/.test(tag)) return 'zh-Hant';
        return 'zh-Hans';
      }
      if (primary === 'en' || primary === 'de' || primary === 'fr') return primary;
    }
    return 'en';
  }

  var nav = global.navigator || {};
  var lang = pickLanguage(nav.languages && nav.languages.length ? nav.languages : [nav.language]);
  var table = catalog[lang];

  function t(key, values) {
    var text = table[key] !== undefined ? table[key] : catalog.en[key];
    if (text === undefined) return key;
    return text.replace(/\{(\w+)\}/g, function (whole, name) {
      return values && values[name] !== undefined ? String(values[name]) : whole;
    });
  }

  // Fills the marked elements of the page: data-t sets the text, data-t-label
  // the accessible name, data-t-title the tooltip.
  function apply(root) {
    var doc = root.ownerDocument || root;
    if (doc.documentElement) doc.documentElement.lang = lang;
    var marked = root.querySelectorAll('[data-t],[data-t-label],[data-t-title]');
    for (var i = 0; i < marked.length; i++) {
      var el = marked[i];
      if (el.hasAttribute('data-t')) el.textContent = t(el.getAttribute('data-t'));
      if (el.hasAttribute('data-t-label')) el.setAttribute('aria-label', t(el.getAttribute('data-t-label')));
      if (el.hasAttribute('data-t-title')) el.setAttribute('title', t(el.getAttribute('data-t-title')));
    }
  }

  // A page's own texts (the pairing view's) join the catalog.
  function add(more) {
    Object.keys(more).forEach(function (language) {
      var into = catalog[language];
      if (!into) return;
      Object.keys(more[language]).forEach(function (key) { into[key] = more[language][key]; });
    });
  }

  global.TeloraText = { lang: lang, t: t, apply: apply, add: add, pickLanguage: pickLanguage, catalog: catalog };
})(this);
