// Waiting for a sign-in to complete, shared by the onboarding and settings pages: the
// session is polled every 2 s without waiting for earlier answers, at most 150 times.
// Every answer belongs to the attempt that asked: once a poll has stopped or a new
// sign-in has started, late answers of the old attempt are ignored, so an "expired"
// of an earlier session can never end the wait for the current one. A failed poll
// is a passing network error and the wait goes on, except for an error that says
// the sign-in can never complete: that ends the attempt at once.
(function () {
  'use strict';

  var INTERVAL_MS = 2000;
  var MAX_TICKS = 150;
  // The native side's answer to a session verified without a token: every later
  // poll of the session would be refused the same way.
  var FINAL_ERRORS = ['chybí token'];

  // hooks: onVerified(answer), onExpired(answer), onGiveUp() — the 151st tick,
  // onFailed(errorText) — a poll error that no later poll can mend.
  function createPoller(invoke, hooks) {
    var timer = null;
    var ticks = 0;
    var attempt = 0;

    function stop() {
      if (timer !== null) clearInterval(timer);
      timer = null;
      ticks = 0;
      attempt++;
    }

    function tick(mine, sessionId) {
      ticks++;
      if (ticks > MAX_TICKS) {
        stop();
        hooks.onGiveUp();
        return;
      }
      invoke('auth_poll', { sessionId: sessionId }).then(function (answer) {
        if (mine !== attempt) return;
        var status = answer && answer.status;
        if (status === 'verified') {
          stop();
          hooks.onVerified(answer);
        } else if (status === 'expired') {
          stop();
          hooks.onExpired(answer);
        }
      }, function (e) {
        if (mine !== attempt) return;
        var text = String(e);
        if (FINAL_ERRORS.indexOf(text) === -1) return;  // the next tick asks again
        stop();
        hooks.onFailed(text);
      });
    }

    return {
      start: function (sessionId) {
        stop();
        var mine = attempt;
        timer = setInterval(function () { tick(mine, sessionId); }, INTERVAL_MS);
      },
      stop: stop,
      get running() { return timer !== null; },
      get ticks() { return ticks; }
    };
  }

  window.PelkaSignIn = Object.freeze({
    INTERVAL_MS: INTERVAL_MS,
    MAX_TICKS: MAX_TICKS,
    createPoller: createPoller
  });
})();
