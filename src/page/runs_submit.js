// The Runs panel and the score server: finding it, Submit and the verdict.
'use strict';

Object.assign(ZXRuns, {
  // -------------------------------------------------------------------------
  // The score server. A page under /play/ asks its own origin whether a score
  // server is there (its /healthz); elsewhere the page asks nothing. Runs go
  // to it only on the player's click.

  // Where a score server would answer for this page: the path above its
  // /play/ over HTTP or HTTPS (with the closing slash), else null.
  serverRoot: function () {
    var path = location.pathname, at = path.lastIndexOf('/play/');
    return at >= 0 && /^https?:$/.test(location.protocol) ? path.slice(0, at + 1) : null;
  },

  findServer: function () {
    var root = ZXRuns.serverRoot();
    if (root === null) return;
    fetch(root + 'healthz', {cache: 'no-store'}).then(function (response) {
      if (!response.ok) return;
      return response.text().then(function (text) {
        if (text.trim() !== 'ok') return;
        ZXRuns.server = root;
        ZXRuns.refresh();
      });
    }).catch(function () {
    });
  },

  // The game's rules for a name: at most 14 printable characters.
  cleanName: function (name) {
    var out = '';
    for (var i = 0; i < name.length && out.length < 14; i++) {
      var c = name.charCodeAt(i);
      if (c >= 0x20 && c < 0x7f) out += name[i];
    }
    return out.trim();
  },

  // A run with a finished game in a high-score table, its name typed: ended,
  // still being played, or cut off.
  enteredTable: function (run, lines) {
    return (run.games || []).some(function (g) {
      return g.over !== false && ZXRuns.rowShown(run, g, lines);
    });
  },

  typedName: function (run, lines) {
    var game = (run.games || []).filter(function (g) {
      return ZXRuns.rowShown(run, g, lines) && g.name;
    })[0];
    return game ? ZXRuns.cleanName(game.name) : '';
  },

  verdict: function (id, state) {
    ZXRuns.submissions[id] = state;
    ZXRuns.refresh();
  },

  // Sends the run `id` (its bytes from `getBytes()`, a promise) with the name
  // typed for it, else `typed`.
  submit: function (id, getBytes, typed) {
    var root = ZXRuns.server;
    if (!root) return;
    var name = ZXRuns.cleanName(ZXRuns.names[id] !== undefined ? ZXRuns.names[id] : typed);
    ZXRuns.verdict(id, {state: 'sending', text: 'Sending…'});
    getBytes().then(function (bytes) {
      return fetch(root + 'api/runs' + (name ? '?name=' + encodeURIComponent(name) : ''), {
        method: 'POST', body: bytes, headers: {'Content-Type': 'application/octet-stream'}, cache: 'no-store'});
    }).then(function (response) {
      return response.json().catch(function () {
        return {};
      }).then(function (answer) {
        if (response.status !== 202 || !answer.id) {
          throw new Error(answer.error || response.status + ' ' + response.statusText);
        }
        ZXRuns.verdict(id, {state: 'queued', text: 'Sent; the server is checking it…'});
        ZXRuns.poll(id, answer.id, Date.now());
      });
    }).catch(function (error) {
      ZXRuns.verdict(id, {state: 'failed', text: 'Not sent: ' + error.message});
    });
  },

  typeNames: {'standard': 'Standard', 'target-practice': 'Target Practice',
              'distance-challenge': 'Distance Challenge'},

  // Asks for the verdict every second (for up to ten minutes).
  poll: function (runId, id, since) {
    var root = ZXRuns.server;
    var again = function () {
      if (Date.now() - since > 600000) {
        ZXRuns.verdict(runId, {state: 'queued', text: 'Still waiting for its check; see the high scores later.',
                               link: root});
      } else {
        setTimeout(function () {
          ZXRuns.poll(runId, id, since);
        }, 1000);
      }
    };
    fetch(root + 'api/runs/' + id, {cache: 'no-store'}).then(function (response) {
      if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
      return response.json();
    }).then(function (run) {
      if (run.state === 'verified') {
        var games = (run.games || []).map(function (g) {
          return (ZXRuns.typeNames[g.type] || g.type) + ' ' + g.score + ' "' + g.name + '"';
        });
        ZXRuns.verdict(runId, {state: 'verified', text: 'Verified: ' + games.join('; ') +
                               (run.removed ? ' (removed from the tables)' : ''),
                               link: root + String(run.watch || '').replace(/^\//, '')});
      } else if (run.state === 'rejected') {
        ZXRuns.verdict(runId, {state: 'rejected', text: 'Rejected: ' + run.reason});
      } else if (run.state === 'waiting') {
        // Made by a newer version than the server's: it is checked once the
        // server is upgraded.
        ZXRuns.verdict(runId, {state: 'queued', text: 'Waiting for a newer server: ' + run.reason, link: root});
      } else {
        again();
      }
    }).catch(function () {
      again();
    });
  },
});
