// Drives the bridge from the page's side and reports what it saw through
// test.Page.Report; the C++ test holds the expectations.
(function () {
  'use strict';

  function until(condition) {
    return new Promise(function (resolve) {
      var timer = setInterval(function () {
        if (condition()) {
          clearInterval(timer);
          resolve();
        }
      }, 5);
    });
  }

  async function exercise(z, page) {
    var results = {};
    await z.ready;
    results.add = await page.Add(2, 3);
    results.fail = await page.Fail().then(function () { return 'resolved'; }, function (reason) { return reason; });
    results.unknown = await z.call('test.Page.Missing').then(function () { return 'resolved'; },
                                                             function (reason) { return reason; });

    var pings = [];
    var fences = [];
    var off = z.events.on('test:ping', function (payload) { pings.push(payload); });
    z.events.on('test:fence', function (n) { fences.push(n); });
    z.events.on('test:bare', function () { pings.push(arguments.length); });
    await page.EmitPing(1);
    await until(function () { return fences.indexOf(1) >= 0; });
    off();
    await page.EmitPing(2);
    await until(function () { return fences.indexOf(2) >= 0; });
    results.pings = pings;

    var echoes = await Promise.all(Array.from({length: 40}, function (_, i) { return page.Echo(i); }));
    results.parallel = echoes.every(function (value, i) { return value === i; });
    return results;
  }

  async function main() {
    var z = window.zentrisync;
    var page = z.bound.test.Page;
    var results;
    try {
      results = await exercise(z, page);
    } catch (e) {
      results = {exception: String(e && e.message || e)};
    }
    results.transport = z.transport;
    await page.Report(results);
    if (z.transport === 'webkit') {
      z.events.on('test:still-there', function () { page.StillThere(); });
      // Both are refused; had the first gone through, the page would be gone
      // before it could ask for the second.
      location.href = 'http://127.0.0.1:1/';
      await page.Echo('after the first navigation');
      location.href = 'http://127.0.0.1:2/';
    }
    document.title = 'done';
  }

  main();
})();
