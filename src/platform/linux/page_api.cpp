#include "platform/linux/page_api.h"

#include "platform/linux/page_policy.h"

namespace pelka::platform::gtk {

namespace {

// Calls are numbered per page; answers come back through __settle with the
// JSON text of the value or the bare error text, and the promise is settled
// here so a rejection carries exactly that text. Events arrive through
// __event for every page and are handed to the page's own listeners.
constexpr const char* kScript = R"JS((function () {
  if (window.__PELKA__) return;
  var bridge = window.webkit && window.webkit.messageHandlers &&
               window.webkit.messageHandlers.pelka;
  var shaper = window.webkit && window.webkit.messageHandlers &&
               window.webkit.messageHandlers.pelkaShape;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  var channels = new Map();
  var nextChannel = 1;
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        text = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        reject(String(e));
        return;
      }
      if (!bridge) { reject('the page bridge is missing'); return; }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      bridge.postMessage({ id: id, cmd: String(command), args: text });
    });
  }
  function settle(id, ok, text) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (!ok) { p.reject(text); return; }
    var value;
    try { value = JSON.parse(text); } catch (e) { p.reject(String(e)); return; }
    p.resolve(value);
  }
  function deliver(event, payloadText) {
    var handlers = listeners.get(event);
    if (!handlers) return;
    var payload = null;
    if (payloadText !== '') {
      try { payload = JSON.parse(payloadText); } catch (e) { payload = null; }
    }
    Array.from(handlers.entries()).forEach(function (entry) {
      try { entry[1]({ event: event, id: entry[0], payload: payload }); }
      catch (e) { console.error(e); }
    });
  }
  // Messages for one call of this page only (the updater's download notices).
  function channel(id, payloadText) {
    var handler = channels.get(id);
    if (!handler) return;
    var message;
    try { message = JSON.parse(payloadText); } catch (e) { return; }
    try { handler(message); } catch (e) { console.error(e); }
  }
  function makeUpdate(r) {
    var rid = r.rid;
    return Object.freeze({
      available: r.available,
      version: r.version,
      currentVersion: r.currentVersion,
      date: r.date,
      body: r.body,
      downloadAndInstall: function (onEvent) {
        var id = nextChannel++;
        if (typeof onEvent === 'function') channels.set(id, onEvent);
        var done = function () { channels.delete(id); };
        return invoke('plugin:updater|download_and_install', { rid: rid, onEvent: id })
          .then(function (v) { done(); return v; }, function (e) { done(); throw e; });
      },
      close: function () { return invoke('plugin:resources|close', { rid: rid }); }
    });
  }
  var updater = @UPDATER@ ? Object.freeze({
    check: function () {
      return invoke('plugin:updater|check', {}).then(function (r) {
        return r === null ? null : makeUpdate(r);
      });
    }
  }) : null;
  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      var handlers = listeners.get(event);
      if (!handlers) { handlers = new Map(); listeners.set(event, handlers); }
      handlers.set(id, handler);
      return function unlisten() {
        var hs = listeners.get(event);
        if (hs && hs.delete(id)) {
          invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
        }
      };
    });
  }
  // A click on a link to anywhere but our own pages is stopped before WebKit
  // acts on it: following a link starts a connection to its host before the
  // navigation is refused. Addresses outside go through open_external.
  function foreignLink(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!el || el.nodeType !== 1 || (el.localName !== 'a' && el.localName !== 'area')) continue;
      var raw = el.getAttribute('href');
      if (raw === null) raw = el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      if (raw === null) continue;
      try { return new URL(raw, document.baseURI).href.indexOf(@OWN@) !== 0; }
      catch (e) { return true; }
    }
    return false;
  }
  ['click', 'auxclick'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (foreignLink(event)) event.preventDefault();
    }, true);
  });
  Object.defineProperty(window, '__PELKA__', {
    value: Object.freeze({
      version: @VERSION@,
      invoke: invoke,
      listen: listen,
      relaunch: function () { return invoke('plugin:process|restart', {}); },
      updater: updater,
      setShape: function (areas) { if (shaper) shaper.postMessage(areas); },
      __settle: settle,
      __event: deliver,
      __channel: channel
    }),
    writable: false,
    configurable: false
  });
})();
)JS";

// The version is our own text, but quote it properly anyway.
std::string js_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string page_api_script(std::string_view version, bool updater) {
    std::string s = kScript;
    const std::string version_marker = "@VERSION@";
    s.replace(s.find(version_marker), version_marker.size(), js_string(version));
    const std::string own_marker = "@OWN@";
    s.replace(s.find(own_marker), own_marker.size(), js_string(kPageOrigin));
    const std::string updater_marker = "@UPDATER@";
    s.replace(s.find(updater_marker), updater_marker.size(), updater ? "true" : "false");
    return s;
}

}  // namespace pelka::platform::gtk
