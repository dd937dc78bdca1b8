// Calls into the SDK from sandbox pages: own-scheme navigations ("<scheme>://<action>?<query>")
// and script messages. Every name comes from the deployment's string table (window.SANDBOX).
(function () {
  "use strict";
  var cfg = window.SANDBOX || {};

  function log(text) {
    var el = document.getElementById("log");
    var line = new Date().toISOString().substring(11, 19) + " " + text;
    if (el) el.textContent = line + "\n" + el.textContent;
    if (window.console) console.log("[sandbox] " + line);
  }

  function query(params) {
    if (!params) return "";
    if (typeof params === "string") return params;
    return Object.keys(params).map(function (k) {
      return encodeURIComponent(k) + "=" + encodeURIComponent(params[k]);
    }).join("&");
  }

  // Runs the action named by a string-table entry (e.g. "actLogout").
  function run(entry, params) {
    var action = (cfg.actions || {})[entry];
    if (!action) { log("no action " + entry + " in this deployment"); return; }
    var q = query(params);
    var url = cfg.scheme + "://" + action + (q ? "?" + q : "");
    log("open " + url);
    window.location.href = url;
  }

  // Posts to one of the two script-message handlers ("pay" or "userCenter").
  function post(handler, body) {
    var name = (cfg.handlers || {})[handler];
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!name || !handlers || !handlers[name]) { log("no script handler " + name + " (not inside the SDK?)"); return; }
    log("message " + name + ": " + body);
    handlers[name].postMessage(body);
  }

  // The SDK answers some actions by running a script; define the functions it calls.
  function defineCallback(kind, fn) {
    var path = ((cfg.callbacks || {})[kind] || "").split(".");
    if (!path[0]) return;
    var target = window;
    for (var i = 0; i < path.length - 1; i++) target = target[path[i]] = target[path[i]] || {};
    target[path[path.length - 1]] = fn;
  }

  // A pay request dictionary with the deployment's keys.
  function payRequest(fields) {
    var out = {};
    Object.keys(fields).forEach(function (f) {
      var key = (cfg.payKeys || {})[f] || f;
      var parts = key.split("."), d = out;
      for (var i = 0; i < parts.length - 1; i++) d = d[parts[i]] = d[parts[i]] || {};
      d[parts[parts.length - 1]] = fields[f];
    });
    return out;
  }

  defineCallback("userInfo", function (info) { log("user info: " + JSON.stringify(info)); });
  defineCallback("userCenterUrl", function (url) { log("user center address: " + url); });
  defineCallback("token", function (token) { log("token received (" + String(token).length + " characters)"); });
  defineCallback("saveResult", function (ok) { log("screenshot saved: " + (ok ? "yes" : "no")); });

  window.Sandbox = { cfg: cfg, run: run, post: post, log: log, payRequest: payRequest, query: query };

  document.addEventListener("click", function (ev) {
    var el = ev.target.closest ? ev.target.closest("[data-action]") : null;
    if (!el) return;
    ev.preventDefault();
    var params = el.getAttribute("data-query");
    run(el.getAttribute("data-action"), params ? JSON.parse(params) : null);
  });
})();
