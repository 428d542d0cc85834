(function () {
  'use strict';

  var ERR = {
    mic: {
      cs: '🎙️ Nezachytili jsme žádný zvuk — zkontroluj mikrofon a jeho hlasitost v nastavení zvuku.',
      sk: '🎙️ Nezachytili sme žiadny zvuk — skontroluj mikrofón a jeho hlasitosť v nastaveniach zvuku.',
      en: '🎙️ No audio captured — check your microphone and its input volume in Sound settings.',
      de: '🎙️ Kein Ton erkannt — prüfe Mikrofon und Eingangspegel in den Toneinstellungen.',
      pl: '🎙️ Nie wykryto dźwięku — sprawdź mikrofon i jego głośność w ustawieniach dźwięku.',
      es: '🎙️ No se captó audio — revisa el micrófono y su volumen en los ajustes de sonido.',
      hu: '🎙️ Nem érkezett hang — ellenőrizd a mikrofont és a hangerejét a hangbeállításokban.'
    },
    net: {
      cs: '⚠️ Spojení se ztratilo a nepodařilo se obnovit — zkontroluj internet a zkus to znovu.',
      sk: '⚠️ Spojenie sa stratilo a nepodarilo sa obnoviť — skontroluj internet a skús to znova.',
      en: '⚠️ Connection lost and couldn\'t be restored — check your internet and try again.',
      de: '⚠️ Verbindung verloren und nicht wiederhergestellt — prüfe dein Internet.',
      pl: '⚠️ Utracono połączenie i nie udało się go przywrócić — sprawdź internet.',
      es: '⚠️ Se perdió la conexión y no se pudo restablecer — revisa tu internet.',
      hu: '⚠️ A kapcsolat megszakadt és nem állt helyre — ellenőrizd az internetet.'
    },
    server: {
      cs: '⚠️ Server přepisu teď neodpovídá — zkus to prosím za chvíli.',
      sk: '⚠️ Server prepisu teraz neodpovedá — skús to o chvíľu.',
      en: '⚠️ The transcription server isn\'t responding — please try again shortly.',
      de: '⚠️ Der Transkriptionsserver antwortet nicht — bitte versuche es gleich erneut.',
      pl: '⚠️ Serwer transkrypcji nie odpowiada — spróbuj za chwilę.',
      es: '⚠️ El servidor de transcripción no responde — inténtalo en un momento.',
      hu: '⚠️ Az átíró szerver nem válaszol — próbáld újra hamarosan.'
    },
    saved: {
      cs: '💾 Přepis selhal — nahrávka je uložená. Otevři Pelku → Zopakovat poslední přepis.',
      sk: '💾 Prepis zlyhal — nahrávka je uložená. Otvor Pelku → Zopakovať posledný prepis.',
      en: '💾 Transcription failed — recording saved. Open Pelka → Retry last transcription.',
      de: '💾 Transkription fehlgeschlagen — Aufnahme gespeichert. Öffne Pelka → Letzte Transkription wiederholen.',
      pl: '💾 Transkrypcja nie powiodła się — nagranie zapisane. Otwórz Pelkę → Ponów ostatnią transkrypcję.',
      es: '💾 La transcripción falló — grabación guardada. Abre Pelka → Repetir la última transcripción.',
      hu: '💾 Az átírás nem sikerült — a felvétel mentve. Nyisd meg a Pelkát → Utolsó átírás ismétlése.'
    },
    auth: {
      cs: '🔑 Neplatný klíč pro přepis — zkontroluj API klíč v Nastavení.',
      sk: '🔑 Neplatný kľúč pre prepis — skontroluj API kľúč v Nastaveniach.',
      en: '🔑 Invalid transcription key — check your API key in Settings.',
      de: '🔑 Ungültiger Transkriptionsschlüssel — prüfe den API-Schlüssel in den Einstellungen.',
      pl: '🔑 Nieprawidłowy klucz transkrypcji — sprawdź klucz API w Ustawieniach.',
      es: '🔑 Clave de transcripción no válida — revisa tu clave API en Ajustes.',
      hu: '🔑 Érvénytelen átírási kulcs — ellenőrizd az API-kulcsot a Beállításokban.'
    },
    login: {
      cs: '🔑 Přihlas se ve Pelce — otevři okno Pelky a přihlas se pro diktování.',
      sk: '🔑 Prihlás sa vo Pelke — otvor okno Pelky a prihlás sa pre diktovanie.',
      en: '🔑 Please sign in — open the Pelka window and log in to dictate.',
      de: '🔑 Bitte anmelden — öffne das Pelka-Fenster und melde dich zum Diktieren an.',
      pl: '🔑 Zaloguj się — otwórz okno Pelky i zaloguj się, aby dyktować.',
      es: '🔑 Inicia sesión — abre la ventana de Pelka e inicia sesión para dictar.',
      hu: '🔑 Jelentkezz be — nyisd meg a Pelka ablakot és jelentkezz be a diktáláshoz.'
    },
    offline: {
      cs: '⚠️ Offline rezim neni stazeny. Otevri Nastaveni a klikni Stahnout offline jadro.',
      sk: '⚠️ Offline režim nie je stiahnutý. Otvor Nastavenia a klikni Stiahnuť offline jadro.',
      en: '⚠️ Offline mode isn\'t downloaded. Open Settings and click Download offline engine.',
      de: '⚠️ Offline-Modus fehlt noch. Öffne die Einstellungen → Offline-Engine herunterladen.',
      pl: '⚠️ Tryb offline nie jest pobrany. Otwórz Ustawienia i kliknij Pobierz silnik offline.',
      es: '⚠️ Falta el modo sin conexión. Abre Ajustes → Descargar el motor sin conexión.',
      hu: '⚠️ Az offline mód nincs letöltve. Nyisd meg a Beállításokat → Offline motor letöltése.'
    },
    billing: {
      cs: '⚠️ Živý přepis je dočasně nedostupný — zkus to prosím za chvíli znovu.',
      sk: '⚠️ Živý prepis je dočasne nedostupný — skús to o chvíľu znovu.',
      en: '⚠️ Live transcription is temporarily unavailable — please try again shortly.',
      de: '⚠️ Live-Transkription vorübergehend nicht verfügbar — bitte versuche es gleich erneut.',
      pl: '⚠️ Transkrypcja na żywo chwilowo niedostępna — spróbuj ponownie za chwilę.',
      es: '⚠️ La transcripción en vivo no está disponible temporalmente — inténtalo de nuevo en breve.',
      hu: '⚠️ Az élő átírás átmenetileg nem elérhető — próbáld újra hamarosan.'
    }
  };
  var RECON = {
    cs: '🔄 Obnovuji spojení…', sk: '🔄 Obnovujem spojenie…', en: '🔄 Reconnecting…',
    de: '🔄 Verbindung wird wiederhergestellt…', pl: '🔄 Ponowne łączenie…',
    es: '🔄 Reconectando…', hu: '🔄 Újracsatlakozás…'
  };
  var VERB = { cs: 'Překládám', sk: 'Prekladám', en: 'Translating', de: 'Übersetze', pl: 'Tłumaczę' };

  var BAR_COUNT = 7;
  var SOUNDS = {
    start: { from: 587, to: 740, dur: 0.10, peak: 0.14 },
    stop: { from: 740, to: 523, dur: 0.13, peak: 0.13 },
    err: { from: 392, to: 262, dur: 0.20, peak: 0.15 }
  };

  var mode;  // no state before the first state event
  var uiLang = 'cs';
  var soundsEnabled = true;
  var target = 0;
  var vol = 0;
  var levels = [];
  var t0 = null;
  var audio = null;
  var reduce = false;
  try { reduce = window.matchMedia('(prefers-reduced-motion: reduce)').matches; } catch (e) {}

  var root = document.documentElement;
  var dock = document.getElementById('dock');
  var dot = document.getElementById('dot');
  var barsBox = document.getElementById('bars');
  var line = document.getElementById('text');
  var badge = document.getElementById('xbadge');
  var bars = [];
  for (var i = 0; i < BAR_COUNT; i++) {
    var b = document.createElement('span');
    b.className = 'bar';
    barsBox.appendChild(b);
    bars.push(b);
    levels.push(0.16);
  }

  function has(obj, key) { return Object.prototype.hasOwnProperty.call(obj, key); }
  function pick(table) { return has(table, uiLang) ? table[uiLang] : table.en; }
  function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }

  // The text line only ever receives text nodes: nothing from outside becomes markup.
  function setLine(text, partial) {
    line.textContent = text;
    if (partial !== undefined) {
      var span = document.createElement('span');
      span.className = 'partial';
      span.textContent = partial;
      line.appendChild(span);
    }
    line.hidden = line.textContent === '';
  }

  // Relative luminance of "#rgb" / "#rrggbb"; NaN when it cannot be read.
  function luminance(color) {
    var hex = String(color).trim().replace(/^#/, '');
    if (/^[0-9a-fA-F]{3}$/.test(hex)) hex = hex.replace(/(.)/g, '$1$1');
    if (!/^[0-9a-fA-F]{6}/.test(hex)) return NaN;
    var ch = [0, 2, 4].map(function (k) {
      var c = parseInt(hex.substr(k, 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  }

  function applyAccent(color) {
    if (typeof color !== 'string' || color === '') return;
    root.style.setProperty('--accent', color);
    root.style.setProperty('--on-accent', luminance(color) > 0.45 ? '#1a0506' : '#ffffff');
  }

  function applyStyle(style) {
    if (!style || typeof style !== 'object') return;
    if (typeof style.overlay_opacity === 'number' && isFinite(style.overlay_opacity))
      root.style.setProperty('--dock-opacity', String(clamp(style.overlay_opacity, 0.45, 1)));
    if (typeof style.overlay_scale === 'number' && isFinite(style.overlay_scale))
      root.style.setProperty('--dock-zoom', String(clamp(style.overlay_scale, 0.6, 1.4)));
  }

  function hideBadge() { badge.classList.remove('show'); }

  function showBadge(t) {
    if (!t || typeof t !== 'object' || !t.code) { hideBadge(); return; }
    var str = function (v) { return typeof v === 'string' ? v : ''; };
    document.getElementById('xflag').textContent = str(t.flag) || String(t.code).toUpperCase();
    document.getElementById('xverb').textContent = pick(VERB);
    var cz = uiLang === 'cs' || uiLang === 'sk';
    document.getElementById('xlang').textContent =
        cz ? (str(t.name) || str(t.name_en)) : (str(t.name_en) || str(t.name));
    badge.classList.remove('show');
    void badge.offsetWidth;  // restart the entrance animation
    badge.classList.add('show');
  }

  function playTone(s) {
    if (!soundsEnabled) return;
    try {
      if (!audio) {
        var Ctx = window.AudioContext || window.webkitAudioContext;
        audio = new Ctx({ latencyHint: 'interactive' });
      }
      var now = audio.currentTime;
      var osc = audio.createOscillator();
      var gain = audio.createGain();
      osc.type = 'sine';
      osc.frequency.setValueAtTime(s.from, now);
      osc.frequency.exponentialRampToValueAtTime(s.to, now + s.dur);
      gain.gain.setValueAtTime(0.0001, now);
      gain.gain.exponentialRampToValueAtTime(s.peak, now + 0.008);
      gain.gain.exponentialRampToValueAtTime(0.0001, now + s.dur);
      osc.connect(gain);
      gain.connect(audio.destination);
      osc.start(now);
      osc.stop(now + s.dur + 0.02);
    } catch (e) {
      // No sound this time; the next one tries again.
    }
  }

  var LOOKS = { cleanup: 'work', reconnect: 'work', done: 'done', error: 'err' };

  function onState(s) {
    var prev = mode;
    mode = s;
    dock.classList.remove('work', 'done', 'err');
    if (typeof s === 'string' && has(LOOKS, s)) dock.classList.add(LOOKS[s]);
    if (s === 'recording') {
      line.classList.remove('err');
      setLine('');
      hideBadge();
      if (prev !== 'recording' && prev !== 'reconnect') playTone(SOUNDS.start);
    } else if (s === 'reconnect') {
      line.classList.remove('err');
      setLine(pick(RECON));
      hideBadge();
    } else if (s === 'done') {
      hideBadge();
      if (prev !== 'done') playTone(SOUNDS.stop);
    } else if (s === 'error') {
      hideBadge();
      if (prev !== 'error') playTone(SOUNDS.err);
    }
  }

  function onError(code) {
    var row = typeof code === 'string' && has(ERR, code) ? ERR[code] : ERR.net;
    line.classList.add('err');
    setLine(pick(row));
  }

  function onLevel(v) {
    var n = Number(v);
    target = v === null || !isFinite(n) ? 0 : Math.min(1, n);
  }

  function onPartial(p) {
    if (mode !== 'done') return;
    p = p && typeof p === 'object' ? p : {};
    var str = function (v) { return typeof v === 'string' ? v : ''; };
    setLine(str(p.final), str(p.partial));
  }

  function frame(ts) {
    if (t0 === null) t0 = ts;
    var t = (ts - t0) / 1000;
    var live = mode === 'recording';
    var k = reduce ? 1 : 0.2;
    vol += ((live ? target : 0) - vol) * k;
    for (var i = 0; i < BAR_COUNT; i++) {
      var goal = live && vol > 0.02
          ? 0.16 + vol * 2.0 * (0.35 + 0.65 * Math.abs(Math.sin(7 * t + 0.8 * i)))
          : 0.16 + 0.06 * (0.5 + 0.5 * Math.sin(1.7 * t + 0.5 * i));
      goal = clamp(goal, 0.12, 2.3);
      levels[i] += (goal - levels[i]) * (reduce ? 1 : 0.4);
      bars[i].style.transform = 'scaleY(' + levels[i].toFixed(3) + ')';
    }
    if (mode === 'error') {
      dot.style.transform = '';
    } else {
      var scale = live ? 1 + 0.8 * vol : 1 + 0.12 * (0.5 + 0.5 * Math.sin(1.7 * t));
      dot.style.transform = 'scale(' + scale.toFixed(3) + ')';
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);

  var api = window.__PELKA__;
  if (!api) return;

  // The shell cuts the window to what the page paints where the screen cannot show
  // transparency (no compositor): it is told the dock, the text line and the badge,
  // as drawn, whenever one of them changes size, and once the badge has come into
  // place. The meter's bars reach beyond the dock at full level; there they are cut off.
  var PAINTED = [badge, dock, line];
  // WebKit gives a zoomed element's client rects divided by its zoom, newer
  // Chromium as drawn: a hidden probe of zoom 2 tells which.
  var rectsUnzoomed = (function () {
    var probe = document.createElement('div');
    probe.style.cssText = 'position:absolute;visibility:hidden;width:10px;height:10px;zoom:2';
    document.body.appendChild(probe);
    var w = probe.getBoundingClientRect().width;
    document.body.removeChild(probe);
    return w < 15;
  })();
  function paintedArea(el) {
    var cs = getComputedStyle(el);
    if (cs.display === 'none') return null;
    var zoom = parseFloat(cs.zoom) || 1;
    var k = rectsUnzoomed ? zoom : 1;
    var r = el.getBoundingClientRect();
    var x = r.left * k, y = r.top * k, w = r.width * k, h = r.height * k;
    return { x: x, y: y, width: w, height: h, radius: (parseFloat(cs.borderTopLeftRadius) || 0) * zoom };
  }
  function tellShape() {
    if (typeof api.setShape !== 'function') return;
    api.setShape(PAINTED.map(paintedArea).filter(function (a) { return a !== null; }));
  }
  tellShape();
  if (typeof ResizeObserver === 'function') {
    var watch = new ResizeObserver(tellShape);
    [document.body].concat(PAINTED).forEach(function (el) { watch.observe(el); });
  }
  badge.addEventListener('animationend', tellShape);

  var handlers = {
    'pelka://state': onState,
    'pelka://level': onLevel,
    'pelka://error': onError,
    'pelka://partial': onPartial,
    'pelka://translate': showBadge,
    'pelka://config': applyAccent,
    'pelka://overlay-style': applyStyle
  };
  Object.keys(handlers).forEach(function (name) {
    Promise.resolve(api.listen(name, function (e) { handlers[name](e ? e.payload : null); }))
        .catch(function () {});
  });
  Promise.resolve(api.invoke('get_config', {})).then(function (cfg) {
    if (!cfg || typeof cfg !== 'object') return;
    applyAccent(cfg.accent);
    applyStyle(cfg);
    soundsEnabled = cfg.interaction_sounds !== false;
    if (typeof cfg.ui_language === 'string' && cfg.ui_language !== '') uiLang = cfg.ui_language;
  }).catch(function () {});
})();
