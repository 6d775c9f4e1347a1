// The design tokens: the OKLCH set in a modern engine, and the hex fallback where OKLCH is missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, pageUrl, screenshot } from './harness.mjs';

let browser;
let dir;
before(async () => {
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), 'hx-page-'));
});
after(async () => {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
});

// Colours of the parts that carry the theme, as the engine computed them.
async function paint(url) {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__sent = [];
    window.ipc = { postMessage: (t) => window.__sent.push(t) };
  });
  await page.goto(url);
  await page.waitForFunction(() => window.__sent.includes('{"cmd":"uiReady"}'), null, { timeout: 5000 }).catch(() => {});
  const got = await page.evaluate(() => {
    const cs = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      bodyBg: cs('body', 'backgroundColor'),
      bodyFg: cs('body', 'color'),
      brandIcon: cs('.brand svg', 'color'),
      activeTab: cs('#tabs button.active', 'color'),
      tab: cs('#tabs button:not(.active)', 'color'),
      frameBg: cs('.ledger', 'backgroundColor'),
      primaryBg: cs('#signin', 'backgroundColor'),
      secondaryBg: cs('#refresh', 'backgroundColor'),
      muted: cs('.empty', 'color'),
      inputBg: cs('#email', 'backgroundColor'),
      ready: window.__sent.includes('{"cmd":"uiReady"}'),
    };
  });
  return { got, page, context };
}

test('without OKLCH the fallback tokens keep the dark theme', async () => {
  // Renaming the colour function makes every OKLCH value unsupported, as in an engine without
  // it, and turns the page's @supports test for it true.
  const html = readFileSync(fileURLToPath(pageUrl), 'utf8').replaceAll('oklch(', 'nooklch(');
  const file = join(dir, 'index.html');
  writeFileSync(file, html);
  const { got, page, context } = await paint(pathToFileURL(file).href);
  assert.deepEqual(got, {
    bodyBg: 'rgb(9, 8, 6)',
    bodyFg: 'rgb(241, 238, 232)',
    brandIcon: 'rgb(239, 169, 75)',
    activeTab: 'rgb(239, 169, 75)',
    tab: 'rgb(159, 152, 141)',
    frameBg: 'rgb(23, 21, 18)',
    primaryBg: 'rgb(239, 169, 75)',
    secondaryBg: 'rgb(33, 30, 25)',
    muted: 'rgb(159, 152, 141)',
    inputBg: 'rgb(44, 40, 34)',
    ready: true,
  });
  await screenshot(page, 'fallback-hosts');
  await context.close();
});

test('with OKLCH the page uses its OKLCH tokens', async () => {
  const { got, context } = await paint(pageUrl);
  assert.equal(got.ready, true);
  assert.match(got.bodyBg, /^oklch\(0\.145 0\.01 62\)$/);
  assert.match(got.primaryBg, /^oklch\(0\.8 0\.132 71\)$/);
  // The page's own --muted is the caption colour, not the shared set's dark surface.
  assert.match(got.tab, /^oklch\(0\.63 0\.012 72\)$/);
  await context.close();
});
