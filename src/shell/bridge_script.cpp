/*
 * Builds the JavaScript that the page and the program use to reach each other. The template holds
 * markers between @ signs, and bridgeScript fills each with a JSON value, which is also a valid
 * JavaScript literal. In the page, calls leave through send as JSON text and come back as
 * promises. Events come in through deliver, either from the event source or from the text made by
 * deliverEventsScript.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace shell {
namespace {

// A second run returns at once and keeps the first object with its listeners. The call starts
// inside a then, so an exception thrown by send also becomes a rejection. Delivery walks a copy of
// the listener set, so listeners may add or remove others meanwhile, and one that throws is logged
// without stopping the rest. An operation "a.b.c" becomes bound.a.b.c, with the nodes between
// created on demand. Over http, ready waits for the event stream to open; with webkit it is
// resolved from the start.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.zentrisync) return;
  var transport = @TRANSPORT@;
  var operations = @OPERATIONS@;
  var callPath = @CALL_PATH@;
  var eventsPath = @EVENTS_PATH@;
  var listeners = new Map();

  function send(text) {
    if (transport === 'webkit') {
      return window.webkit.messageHandlers[@HANDLER@].postMessage(text);
    }
    return fetch(callPath, {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: text,
      credentials: 'same-origin',
      cache: 'no-store'
    }).then(function (response) {
      if (!response.ok) throw 'bridge call refused: HTTP ' + response.status;
      return response.text();
    });
  }

  function call(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    var text;
    try {
      text = JSON.stringify({name: name, args: args});
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return Promise.resolve().then(function () { return send(text); }).then(function (replyText) {
      var reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, function (failure) {
      throw typeof failure === 'string' ? failure : String(failure && failure.message || failure);
    });
  }

  function off(name, fn) {
    if (fn === undefined) {
      listeners.delete(name);
      return;
    }
    var set = listeners.get(name);
    if (!set) return;
    set.delete(fn);
    if (set.size === 0) listeners.delete(name);
  }

  function on(name, fn) {
    if (typeof fn !== 'function') throw new TypeError('an event listener must be a function');
    var set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    set.add(fn);
    return function () { off(name, fn); };
  }

  function deliver(list) {
    list.forEach(function (event) {
      var set = listeners.get(event.name);
      if (!set) return;
      Array.from(set).forEach(function (fn) {
        try {
          if ('payload' in event) fn(event.payload); else fn();
        } catch (e) {
          console.error('listener of ' + event.name + ' failed', e);
        }
      });
    });
  }

  var ready;
  if (transport === 'http') {
    ready = new Promise(function (resolve) {
      var source = new EventSource(eventsPath, {withCredentials: true});
      source.onopen = function () { resolve(); };
      source.onmessage = function (message) { deliver([JSON.parse(message.data)]); };
    });
  } else {
    ready = Promise.resolve();
  }

  var bound = {};
  operations.forEach(function (name) {
    var parts = name.split('.');
    var node = bound;
    for (var i = 0; i < parts.length - 1; i++) node = node[parts[i]] = node[parts[i]] || {};
    node[parts[parts.length - 1]] = function () {
      return call.apply(null, [name].concat(Array.prototype.slice.call(arguments)));
    };
  });

  Object.defineProperty(window, 'zentrisync', {
    value: Object.freeze({
      transport: transport,
      bound: bound,
      call: call,
      events: Object.freeze({on: on, off: off}),
      ready: ready,
      quit: function () { return call(@QUIT@); },
      setFrameTheme: function (theme) { return call(@FRAME_THEME@, theme); },
      setBackgroundColour: function (red, green, blue, alpha) {
        return call(@BACKGROUND@, red, green, blue, alpha === undefined ? 255 : alpha);
      },
      __deliver: deliver
    }),
    writable: false,
    configurable: false
  });
})();
)JS";

// The dump brings its own quotes and escapes, so the markers in the template must stand without
// quotes around them.
std::string literal(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void replace(std::string& text, std::string_view marker, const std::string& value) {
  // The search resumes behind the inserted value, so a value containing its own marker cannot loop
  // forever. If a 9-character marker at 100 becomes 12 characters, the next search starts at 112.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

// The marker texts here must match those in the template exactly: a misspelt one is not reported
// and stays in the script, where it is a syntax error.
std::string bridgeScript(Transport transport, const std::vector<std::string>& operations) {
  std::string script(kScript);
  replace(script, "@TRANSPORT@", literal(transport == Transport::webkit ? "webkit" : "http"));
  // Escaped to ASCII so that no name can end the script early.
  replace(script, "@OPERATIONS@", nlohmann::json(operations).dump(-1, ' ', true));
  replace(script, "@CALL_PATH@", literal(kCallPath));
  replace(script, "@EVENTS_PATH@", literal(kEventsPath));
  replace(script, "@HANDLER@", literal(kMessageHandlerName));
  replace(script, "@QUIT@", literal(kQuitOperation));
  replace(script, "@FRAME_THEME@", literal(kFrameThemeOperation));
  replace(script, "@BACKGROUND@", literal(kBackgroundColourOperation));
  return script;
}

// The text is inserted as code without escaping, so it must already be a valid JSON list:
// [{"name":"x"}] calls the listeners of x without an argument. If the page has no bridge object
// yet, the guard makes the script do nothing and those events are lost.
std::string deliverEventsScript(std::string_view eventsJson) {
  std::string script = "window.zentrisync && window.zentrisync.__deliver(";
  script.append(eventsJson);
  script.append(");");
  return script;
}

}  // namespace shell
