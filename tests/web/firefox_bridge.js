'use strict';
// Firefox for web_page_test.py: a headless Firefox driven over WebDriver BiDi
// by puppeteer-core, taking one request a line on stdin and answering each
// with one line on stdout, in order. Requests (JSON):
//   {"op": "get", "url": U}                  opens U, answers when it has loaded
//   {"op": "js", "body": B, "args": [...]}   runs B as a function's body (its
//                                            `arguments` are args), answers its value
//   {"op": "press", "keys": [K...], "ms": M} holds the keys down together M ms
//                                            (key names as KeyboardEvent.key: "Escape")
//   {"op": "shot", "path": P}                a PNG of the page's view into P
//   {"op": "console"}                        the console's errors and the page's
//                                            uncaught exceptions so far
//   {"op": "quit"}                           closes the browser
// Answers: {"ok": true, "value": V} or {"ok": false, "error": text}. The
// first answer, before any request, is {"ok": true, "value": <browser version>}.
//
// Usage: node firefox_bridge.js NODE_MODULES FIREFOX WIDTH HEIGHT
const path = require('path');
const readline = require('readline');

const [modules, firefox, width, height] = process.argv.slice(2);
const puppeteer = require(path.join(modules, 'puppeteer-core'));

// WebDriver's code points for the keys the test presses.
const KEYS = {Escape: '\uE00C', Alt: '\uE00A', Enter: '\uE007'};

function answer(reply) {
  process.stdout.write(JSON.stringify(reply) + '\n');
}

// Runs `body` as a function of `args` in the page and answers its value
// (through JSON). Sent over BiDi's script.callFunction directly, without
// the user activation that puppeteer's page.evaluate grants: a poll of the
// page must not count as a person's key press (the page asks for full screen
// only after one). The page's content policy does not apply to it.
async function evaluate(browser, page, body, args) {
  const reply = await browser.connection.send('script.callFunction', {
    functionDeclaration: 'function (json) { return JSON.stringify((function () {\n' + body +
        '\n}).apply(null, JSON.parse(json))); }',
    arguments: [{type: 'string', value: JSON.stringify(args)}],
    target: {context: page.mainFrame()._id},
    awaitPromise: true,
    resultOwnership: 'none',
    userActivation: false,
  });
  const outcome = reply.result;
  if (outcome.type === 'exception') throw new Error(outcome.exceptionDetails.text);
  return outcome.result.type === 'string' ? JSON.parse(outcome.result.value) : null;
}

async function run(browser, page, errors, request) {
  switch (request.op) {
    case 'get':
      await page.goto(request.url, {waitUntil: 'load'});
      return null;
    case 'js':
      return evaluate(browser, page, request.body, request.args || []);
    case 'press': {
      // One action sequence, as a WebDriver client sends it: the keys go
      // down in order, are held, and come up in reverse order.
      const keys = request.keys.map((name) => KEYS[name]);
      await browser.connection.send('input.performActions', {
        context: page.mainFrame()._id,
        actions: [{type: 'key', id: 'keyboard', actions: [
          ...keys.map((value) => ({type: 'keyDown', value})),
          {type: 'pause', duration: request.ms || 100},
          ...[...keys].reverse().map((value) => ({type: 'keyUp', value})),
        ]}],
      });
      await browser.connection.send('input.releaseActions', {context: page.mainFrame()._id});
      return null;
    }
    case 'shot':
      await page.screenshot({path: request.path});
      return null;
    case 'console':
      return errors;
    default:
      throw new Error('no such request: ' + request.op);
  }
}

async function main() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: firefox,
    headless: true,
    args: ['--width=' + width, '--height=' + height],
    defaultViewport: null,
  });
  // The tab Firefox opens with never gets the focus in headless mode
  // (document.hasFocus() stays false, and the intro, like any game, ignores
  // keys while it is not focused); a tab opened afterwards has it.
  const first = await browser.pages();
  const page = await browser.newPage();
  for (const old of first) await old.close();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  answer({ok: true, value: await browser.version()});

  for await (const line of readline.createInterface({input: process.stdin})) {
    const request = JSON.parse(line);
    if (request.op === 'quit') break;
    try {
      const value = await run(browser, page, errors, request);
      answer({ok: true, value: value === undefined ? null : value});
    } catch (error) {
      answer({ok: false, error: String((error && error.message) || error)});
    }
  }
  await browser.close();
  answer({ok: true, value: null});
}

main().catch((error) => {
  answer({ok: false, error: String((error && error.stack) || error)});
  process.exit(1);
});
