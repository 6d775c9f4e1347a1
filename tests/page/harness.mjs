// Shared set-up of the page tests: one headless Chromium per test file, one fresh context per test,
// the page as assembled from its sources, with a fake window.ipc that records every posted request and
// can answer chosen commands through window.__hxReply, the way native code does.
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { assemblePage } from '../../tools/page-assemble.mjs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const outputDir = resolve(root, 'test-output/page');
// The tests load the page as the build assembles it from its sources, before it is minified. HX_PAGE_FILE
// points them at another copy of the page, e.g. to check that they catch a fault.
function assembledPageFile() {
  const file = resolve(outputDir, 'index.html');
  mkdirSync(outputDir, { recursive: true });
  writeFileSync(file, assemblePage().text);
  return file;
}
export const pageUrl = pathToFileURL(process.env.HX_PAGE_FILE || assembledPageFile()).href;
// The page is served the way the local UI host serves it: from its own origin, under the host's
// content-security policy, so that anything the policy would block fails here too.
export const servedUrl = 'http://halvex.localhost/index.html';
export const contentSecurityPolicy =
  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; " +
  "connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
// What the build writes into the page in place of @HALVEX_SERVICE_ORIGIN@; served pages get this one.
export const serviceOrigin = 'https://halvex.test:47443';

export async function launchBrowser() {
  // Playwright gives every launch a fresh temporary profile (--user-data-dir) of its own.
  return chromium.launch({
    executablePath: process.env.HX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Runs in the page before its own script. `auto` maps a command ("status") or a fleet operation
// ("fleet:search") to the reply members sent back for it; a command with no entry gets no reply
// until the test answers it with reply().
function installFakeBridge(auto) {
  window.__sent = [];
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__csp.push(e.violatedDirective + ' ' + e.blockedURI));
  window.__auto = auto;
  window.ipc = {
    postMessage(text) {
      window.__sent.push(text);
      let msg;
      try {
        msg = JSON.parse(text);
      } catch (e) {
        return;
      }
      if (typeof msg.id !== 'number') return;
      const key = msg.cmd === 'fleet' ? 'fleet:' + msg.op : msg.cmd;
      const answer = window.__auto[key];
      if (answer === undefined) return;
      // Native replies arrive later, from the event loop, never inside postMessage.
      Promise.resolve().then(() => window.__hxReply(JSON.stringify({ id: msg.id, ...answer })));
    },
  };
}

export const signedOut = { ok: true, status: { signedIn: false, enrolled: false, version: '0.14.7' } };
export const maydayIdle = { ok: true, status: { running: false, phase: 'idle' } };

// The page's time, in milliseconds, when a test opened it with the fake clock.
export const pausedAt = Date.parse('2026-12-13T12:00:01Z');

// Opens the page. `auto` entries are merged over answers for status, maydayStatus and hosts;
// pass { status: undefined } to leave a command unanswered. `clock` installs Playwright's fake
// clock, paused, before the page's script runs. `style` is a rule sheet added after the page's own.
export async function openPage(browser, { auto = {}, clock = false, viewport, style = '' } = {}) {
  // One language and time zone, so that the dates the page writes read the same on every machine.
  const context = await browser.newContext({ viewport: viewport || { width: 900, height: 760 }, locale: 'en-GB', timezoneId: 'UTC' });
  context.setDefaultTimeout(5000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) {
    // Paused: the page's timers and animation frames move only when the test runs the clock.
    await page.clock.install({ time: new Date(pausedAt - 1000) });
    await page.clock.pauseAt(new Date(pausedAt));
  }
  const answers = { status: signedOut, maydayStatus: maydayIdle, hosts: { ok: true, machines: [] }, ...auto };
  for (const key of Object.keys(answers)) if (answers[key] === undefined) delete answers[key];
  await page.addInitScript(installFakeBridge, answers);
  let html = readFileSync(fileURLToPath(pageUrl), 'utf8').replaceAll('@HALVEX_SERVICE_ORIGIN@', serviceOrigin);
  if (style) html = html.replace('</head>', `<style>${style}</style>\n</head>`);
  await page.route(servedUrl, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', headers: { 'Content-Security-Policy': contentSecurityPolicy }, body: html })
  );
  await page.goto(servedUrl);
  page.__errors = errors;
  return { page, context, errors };
}

// Ends a test's context after checking that the page raised no error and broke no policy rule.
export async function finish(page, context) {
  const csp = await page.evaluate(() => window.__csp.slice());
  await context.close();
  assert.deepEqual(page.__errors, [], 'script errors');
  assert.deepEqual(csp, [], 'content-security policy violations');
}

export async function sent(page) {
  return page.evaluate(() => window.__sent.slice());
}

export async function sentParsed(page) {
  return (await sent(page)).map((t) => JSON.parse(t));
}

export async function lastSent(page, cmd) {
  const all = (await sentParsed(page)).filter((m) => m.cmd === cmd);
  return all[all.length - 1];
}

export async function setAuto(page, answers) {
  await page.evaluate((a) => {
    for (const [k, v] of Object.entries(a)) {
      if (v === null) delete window.__auto[k];
      else window.__auto[k] = v;
    }
  }, answers);
}

export async function reply(page, value) {
  await page.evaluate((v) => window.__hxReply(typeof v === 'string' ? v : JSON.stringify(v)), value);
}

// Waits until a request matching `pred` has been posted, and returns it.
export async function waitForSent(page, pred, what = 'request') {
  for (let i = 0; i < 200; i++) {
    const hit = (await sentParsed(page)).find(pred);
    if (hit) return hit;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('no ' + what + ' was posted');
}

// Waits until the element's text is exactly `want`, shown or not.
// What the page sees when its window is hidden or shown again: Chromium cannot hide a page itself.
export function setVisibility(page, state) {
  return page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => s === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

export async function waitText(page, id, want) {
  try {
    await page.waitForFunction(([i, w]) => document.getElementById(i).textContent === w, [id, want]);
  } catch (e) {
    const got = await page.evaluate((i) => document.getElementById(i).textContent, id);
    throw new Error(`#${id} reads ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
  }
}

export async function screenshot(page, name) {
  mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: resolve(outputDir, name + '.png'), fullPage: true });
}
