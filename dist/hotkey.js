// Hotkey capture shared by the onboarding and settings pages: a combination is built
// from the physical keys pressed (independent of the keyboard layout), and only keys
// whose names the program's hotkey parser understands can be captured — a name it
// skipped would leave the combination as a bare modifier.
(function () {
  'use strict';

  // The main keys the hotkey parser knows, by their physical key codes. Keep this a
  // plain JSON array: a native test reads it and checks every name against the parser.
  var CODES = /* hotkey-codes */ [
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ",
    "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT",
    "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7",
    "Digit8", "Digit9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Tab", "Escape", "End", "Home", "Space", "Enter", "NumpadEnter", "Pause", "Minus",
    "Equal", "Quote", "Comma", "Slash", "Period", "Delete", "Insert", "PageUp",
    "PageDown", "CapsLock", "ArrowUp", "ArrowLeft", "ArrowDown", "ArrowRight",
    "Backspace", "Backslash", "Semicolon", "Backquote", "BracketLeft", "BracketRight",
    "IntlBackslash", "ContextMenu", "PrintScreen", "ScrollLock",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6",
    "Numpad7", "Numpad8", "Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadDecimal",
    "NumpadMultiply", "NumpadDivide"
  ] /* end */;
  var KNOWN = new Set(CODES);

  var MOD_RE = /^(Control|Alt|Shift|Meta|OS)(Left|Right)?$/;

  function normCode(code) {
    var c = String(code || '');
    if (/^Key[A-Z]$/.test(c)) return c.slice(3);
    if (/^Digit[0-9]$/.test(c)) return c.slice(5);
    return c;
  }

  function isModifier(code) {
    return MOD_RE.test(String(code || ''));
  }

  // The combination of a key press, or '' when the pressed key cannot be captured.
  function buildCombo(e) {
    var parts = [];
    if (e.ctrlKey) parts.push('Ctrl');
    if (e.altKey) parts.push('Alt');
    if (e.shiftKey) parts.push('Shift');
    if (e.metaKey) parts.push('Super');
    if (!isModifier(e.code)) {
      if (!KNOWN.has(e.code)) return '';
      parts.push(normCode(e.code));
    }
    return parts.join('+');
  }

  // A hotkey as the pages show it: the key the parser also knows as "Win" is the Super
  // key on this desktop. Only the shown text changes; the stored one stays as it is.
  function displayName(hotkey) {
    return String(hotkey || '').split('+').map(function (name) {
      return name.trim().toLowerCase() === 'win' ? 'Super' : name;
    }).join('+');
  }

  // One capture at a time on a page. `hooks`: onStart(), onPending(combo), onFinish(combo).
  // Keys are taken in the capture phase of the window, before any control sees them.
  function createCapture(hooks) {
    var state = { capturing: false, pending: '' };

    function finish() {
      if (!state.pending) return;
      var combo = state.pending;
      state.capturing = false;
      state.pending = '';
      hooks.onFinish(combo);
    }
    function onKeyDown(e) {
      if (!state.capturing) return;
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      var combo = buildCombo(e);
      if (!combo) return;
      state.pending = combo;
      hooks.onPending(combo);
      if (!isModifier(e.code)) finish();
    }
    function onKeyUp(e) {
      if (!state.capturing) return;
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      finish();
    }
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);

    return {
      start: function () {
        state.capturing = true;
        state.pending = '';
        hooks.onStart();
      },
      get capturing() { return state.capturing; },
      get pending() { return state.pending; }
    };
  }

  window.PelkaHotkey = Object.freeze({
    CODES: CODES.slice(),
    MOD_RE: MOD_RE,
    normCode: normCode,
    isModifier: isModifier,
    buildCombo: buildCombo,
    displayName: displayName,
    createCapture: createCapture
  });
})();
