// The page for everyone: axe-core on every panel and Quick Support state, messages that reach a screen reader
// in WebKitGTK (a new block in a live region), the tabs pattern, labelled fields, and marks that survive
// forced colours.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { launchBrowser, openPage, setAuto, waitForSent, waitText, finish } from './harness.mjs';
import { ready, asking, stopped, showStatus } from './mayday-fixtures.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const signedIn = { ok: true, status: { signedIn: true, enrolled: true, email: 'ann@example.com', machineName: 'Den', agentRunning: true, autostart: false, version: '0.14.7' } };
const machines = {
  ok: true,
  machines: [
    { deviceId: 'dev-a', name: 'Studio', online: true, version: '0.14.7', updateAvailable: true, latestVersion: '0.15.0' },
    { deviceId: 'dev-b', name: 'Attic', online: false, lastVersion: '0.14.1' },
  ],
};
// One ended session with a helper, from a file that had been damaged before.
const supportHistory = {
  ok: true,
  damagedSetAside: 'support-history.json.damaged-1765627200000',
  sessions: [
    {
      startedAt: 1765627200000,
      endedAt: 1765627920000,
      access: 'control',
      endReason: 'stopped',
      summary: 'helper@example.test viewed and controlled this PC for 12 min.',
      helpers: [
        { email: 'helper@example.test', verified: true, askedAt: 1765627210000, view: 'allowed', control: 'allowed', viewStartedAt: 1765627220000, viewEndedAt: 1765627920000, controlStartedAt: 1765627230000, controlEndedAt: 1765627920000 },
      ],
    },
  ],
};
const activeSession = ready({ phase: 'active', code: '', joinUrl: '', qrSvg: '', expiresAt: 0, activeHelper: 'helper@example.test', activeHelperVerified: true, activeScopes: ['view'] });

async function seriousFindings(page) {
  await page.addScriptTag({ path: axePath });
  const result = await page.evaluate(async () => {
    const r = await window.axe.run(document);
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  });
  return result;
}

test('axe finds nothing serious on any panel or Quick Support state', async () => {
  const cases = [
    { what: 'signed out, Remote', tab: 'remote' },
    { what: 'signed in, Remote', auto: { status: signedIn }, tab: 'remote' },
    { what: 'Hosts with machines', auto: { status: signedIn, hosts: machines }, ready: '#hostList .lrow' },
    { what: 'Fleet', auto: { status: signedIn, hosts: machines, 'fleet:watches': { ok: true, watches: [] } }, tab: 'fleet' },
    { what: 'Settings', auto: { status: signedIn }, tab: 'settings' },
    {
      what: 'Settings with the Quick Support history, Clear History armed',
      auto: { status: signedIn, maydayHistory: supportHistory },
      tab: 'settings',
      ready: '#historyList .history-entry',
      press: '#clearHistory',
    },
    { what: 'the summary after support ended', auto: { maydayHistory: supportHistory }, tab: 'remote', status: [ready(), stopped], ready: '#maydaySummary p' },
    { what: 'an invitation', tab: 'remote', status: ready() },
    { what: 'the view question', tab: 'remote', status: asking('view') },
    { what: 'the control question', tab: 'remote', status: asking('control') },
    { what: 'an active session', tab: 'remote', status: activeSession },
    { what: 'the stopping state', tab: 'remote', status: ready(), press: '#maydayStop' },
  ];
  const findings = {};
  for (const c of cases) {
    const { page, context } = await openPage(browser, { auto: c.auto, clock: true });
    if (c.tab) await page.click(`[data-tab=${c.tab}]`);
    for (const status of [c.status ?? []].flat()) await showStatus(page, status);
    if (c.press) await page.click(c.press);
    if (c.ready) await page.locator(c.ready).first().waitFor();
    // axe waits on timers of its own; the page's polls keep answering with the same status meanwhile.
    await page.clock.resume();
    const found = await seriousFindings(page);
    if (found.length) findings[c.what] = found;
    await finish(page, context);
  }
  assert.deepEqual(findings, {});
});

// Records, from now on, what each live region receives: a block element inserted is heard in WebKitGTK,
// changed text is not.
function watchLiveRegions(page) {
  return page.evaluate(() => {
    window.__heard = [];
    window.__silent = [];
    const regions = document.querySelectorAll('[aria-live], [role=alert], [role=status]');
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        const region = r.target.nodeType === 1 ? r.target.closest('[aria-live], [role=alert], [role=status]') : r.target.parentElement.closest('[aria-live], [role=alert], [role=status]');
        if (r.type === 'characterData') window.__silent.push(region.id + ': ' + r.target.data);
        for (const n of r.addedNodes) {
          const block = n.nodeType === 1 && getComputedStyle(n).display === 'block';
          if (block) window.__heard.push(region.id + ': ' + n.textContent);
          else if (n.textContent) window.__silent.push(region.id + ': ' + n.textContent);
        }
      }
    });
    for (const region of regions) observer.observe(region, { childList: true, characterData: true, subtree: true });
  });
}

test('messages are announced: warnings, errors and the fleet success line each arrive as a new block', async () => {
  const restartWarning = '“Studio” goes offline and comes back in a minute or two, at the login window. Choose it again to confirm.';
  const cases = [
    {
      what: 'the power warning',
      auto: { status: signedIn, hosts: machines },
      run: async (page) => {
        await page.locator('#hostList .lrow').first().waitFor();
        await page.selectOption('#hostList .lrow select >> nth=0', 'restart');
      },
      heard: 'hostErr: ' + restartWarning,
    },
    {
      what: 'the Remove warning',
      auto: { status: signedIn, hosts: machines },
      run: async (page) => {
        await page.locator('#hostList .lrow').first().waitFor();
        await page.click('#hostList .lrow >> nth=0 >> text=Remove');
      },
      heard:
        'hostErr: “Studio” stops being reachable immediately and any session in progress ends. Halvex stays installed on that computer — to use it again you would sign in there and enroll it afresh.',
    },
    {
      what: 'a sign-in error',
      auto: { signIn: { ok: false, error: 'signin-refused-5' } },
      run: async (page) => {
        await page.click('[data-tab=remote]');
        await page.fill('#email', 'ann@example.com');
        await page.fill('#password', 'pw');
        await page.click('#signin');
      },
      heard: 'signinErr: signin-refused-5',
    },
    {
      what: 'a sign-out error',
      auto: { status: signedIn, signOut: { ok: false, error: 'signout-refused-7' } },
      run: async (page) => {
        await page.click('[data-tab=settings]');
        await page.click('#signout');
      },
      heard: 'signoutErr: signout-refused-7',
    },
    {
      what: 'a fleet error',
      auto: { status: signedIn, hosts: machines, 'fleet:watches': { ok: true, watches: [] } },
      run: async (page) => {
        await page.click('[data-tab=fleet]');
        await page.click('#fqGo');
      },
      heard: 'fleetErr: Type at least two characters.',
    },
    {
      what: 'the fleet success line',
      auto: { status: signedIn, hosts: machines, 'fleet:watches': { ok: true, watches: [] }, 'fleet:disconnect': { ok: true, count: 2 } },
      run: async (page) => {
        await page.click('[data-tab=fleet]');
        await page.waitForFunction(() => document.getElementById('dcDev').value === 'dev-a');
        await page.click('#dcGo');
      },
      heard: 'fleetOk: Ended 2 sessions on Studio.',
    },
    {
      what: 'a Quick Support failure',
      auto: { startMayday: { ok: false, error: 'start-refused-11' } },
      run: async (page) => {
        await page.click('[data-tab=remote]');
        await page.click('#maydayStart');
      },
      heard: 'maydayErr: start-refused-11',
    },
    {
      what: 'the Clear History warning',
      auto: { maydayHistory: supportHistory },
      run: async (page) => {
        await page.click('[data-tab=settings]');
        await page.locator('#historyList .history-entry').waitFor();
        await page.click('#clearHistory');
      },
      heard: 'historyErr: Every Quick Support session recorded on this PC is deleted, and cannot be brought back. A session still running stays.',
    },
    {
      what: 'the summary after support ended',
      auto: { maydayHistory: supportHistory },
      run: async (page) => {
        await page.click('[data-tab=remote]');
        await showStatus(page, ready());
        await showStatus(page, stopped);
      },
      heard: 'maydaySummary: helper@example.test viewed and controlled this PC for 12 min.',
    },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, { auto: c.auto });
    await watchLiveRegions(page);
    await c.run(page);
    await page.waitForFunction((want) => window.__heard.includes(want), c.heard).catch(() => {});
    const got = await page.evaluate(() => ({ heard: window.__heard, silent: window.__silent }));
    assert.ok(got.heard.includes(c.heard), `${c.what}: heard ${JSON.stringify(got.heard)}`);
    assert.deepEqual(got.silent, [], `${c.what}: text that changed without a new block`);
    await finish(page, context);
  }
});

// The result of a user's action is news each time, even in the words of the last one.
test('the same failure twice is announced twice', async () => {
  const cases = [
    {
      what: 'a refused Connect',
      auto: { status: signedIn, hosts: machines, openViewer: { ok: false, error: 'viewer-refused-3' } },
      press: async (page) => page.click('#hostList .lrow >> nth=0 >> text=Connect'),
      heard: 'hostErr: viewer-refused-3',
    },
    {
      what: 'a refused sign-in',
      auto: { signIn: { ok: false, error: 'signin-refused-5' } },
      prepare: async (page) => {
        await page.click('[data-tab=remote]');
        await page.fill('#email', 'a@example.test');
        await page.fill('#password', 'pw');
      },
      press: (page) => page.click('#signin'),
      heard: 'signinErr: signin-refused-5',
    },
    {
      what: 'a fleet refusal',
      auto: { status: signedIn, hosts: machines, 'fleet:watches': { ok: true, watches: [] } },
      prepare: (page) => page.click('[data-tab=fleet]'),
      press: (page) => page.click('#fqGo'),
      heard: 'fleetErr: Type at least two characters.',
    },
    {
      what: 'a Quick Support failure',
      auto: { startMayday: { ok: false, error: 'start-refused-13' } },
      prepare: (page) => page.click('[data-tab=remote]'),
      press: (page) => page.click('#maydayStart'),
      heard: 'maydayErr: start-refused-13',
    },
    {
      what: 'a short MAYDAY code',
      prepare: (page) => page.fill('#maydayHelpCode', '123'),
      press: (page) => page.click('#maydayHelpEnter'),
      heard: 'maydayHelpErr: Enter the full six-digit MAYDAY code.',
    },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, { auto: c.auto });
    await page.locator('#hostList .lrow, #hostList .empty').first().waitFor();
    if (c.prepare) await c.prepare(page);
    await watchLiveRegions(page);
    const times = () => page.evaluate((want) => window.__heard.filter((h) => h === want).length, c.heard);
    for (const n of [1, 2]) {
      await c.press(page);
      await page.waitForFunction(([want, count]) => window.__heard.filter((h) => h === want).length >= count, [c.heard, n]).catch(() => {});
      assert.equal(await times(), n, `${c.what}: announced after press ${n}`);
    }
    await finish(page, context);
  }
});

test('the tabs: roles, names, one tab stop, and the arrow, Home and End keys', async () => {
  const { page, context } = await openPage(browser, { auto: { 'fleet:watches': { ok: true, watches: [] } } });
  const tabs = () =>
    page.evaluate(() => {
      const list = document.getElementById('tabs');
      return {
        list: list.getAttribute('role'),
        focus: document.activeElement.dataset.tab || document.activeElement.id,
        tabs: [...list.querySelectorAll('button')].map((b) => {
          const panel = document.getElementById(b.getAttribute('aria-controls'));
          const panelName = document.getElementById(panel.getAttribute('aria-labelledby'));
          return [b.getAttribute('role'), b.dataset.tab, b.getAttribute('aria-selected'), b.tabIndex, panel.getAttribute('role'), panelName === b, panel.hidden].join(' ');
        }),
      };
    });
  const open = (name) => ({
    list: 'tablist',
    focus: name,
    tabs: ['hosts', 'remote', 'fleet', 'settings'].map((t) => `tab ${t} ${t === name} ${t === name ? 0 : -1} tabpanel true ${t !== name}`),
  });
  await page.focus('[data-tab=hosts]');
  assert.deepEqual(await tabs(), open('hosts'), 'at load');
  const keys = [
    ['ArrowRight', 'remote'],
    ['ArrowRight', 'fleet'],
    ['End', 'settings'],
    ['ArrowRight', 'hosts'],
    ['ArrowLeft', 'settings'],
    ['Home', 'hosts'],
  ];
  for (const [key, name] of keys) {
    await page.keyboard.press(key);
    assert.deepEqual(await tabs(), open(name), `${key} to ${name}`);
  }
  // Tab leaves the tab list for the open panel instead of walking through the other tabs.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('[role=tabpanel]')?.id), 'panel-hosts');
  await finish(page, context);
});

test('fields: a label for each, the code error tied to its field, long emails wrapped whole', async () => {
  const { page, context } = await openPage(browser, { auto: { status: signedIn, hosts: machines, 'fleet:watches': { ok: true, watches: [] } }, viewport: { width: 420, height: 760 }, clock: true });
  await page.locator('#hostList .lrow').first().waitFor();
  await page.click('[data-tab=fleet]');
  await page.waitForFunction(() => document.getElementById('dcDev').options.length > 0);
  // A placeholder or a title alone is no label: it goes when typing starts, or is never shown.
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll('input, select, textarea')]
      .filter((f) => !(f.labels && f.labels.length) && !f.getAttribute('aria-labelledby') && !f.getAttribute('aria-label'))
      .map((f) => f.id || f.outerHTML.slice(0, 60))
  );
  assert.deepEqual(unlabelled, []);

  await page.click('[data-tab=hosts]');
  const field = () => page.evaluate(() => {
    const f = document.getElementById('maydayHelpCode');
    const described = (f.getAttribute('aria-describedby') || '').split(' ').filter(Boolean).map((id) => document.getElementById(id).textContent);
    return { invalid: f.getAttribute('aria-invalid'), described };
  });
  await page.fill('#maydayHelpCode', '123');
  await page.press('#maydayHelpCode', 'Enter');
  await waitText(page, 'maydayHelpErr', 'Enter the full six-digit MAYDAY code.');
  assert.deepEqual(await field(), { invalid: 'true', described: ['Enter the full six-digit MAYDAY code.'] });
  await page.type('#maydayHelpCode', '4');
  assert.deepEqual(await field(), { invalid: 'false', described: [] }, 'typing clears it');
  await setAuto(page, { openMaydayScanner: { ok: false, error: 'no browser here' } });
  await page.click('#maydayHelpScan');
  await waitText(page, 'maydayHelpErr', 'no browser here');
  assert.deepEqual(await field(), { invalid: 'false', described: [] }, 'the helper page failing is not about the code');

  // A long address breaks only where it must: the words around it stay whole, and nothing overflows.
  await page.click('[data-tab=remote]');
  const email = 'averyveryverylonghelperaddresswithoutanyhyphens@subdomain.example.test';
  await showStatus(page, asking('view', { helperEmail: email }));
  const wrap = await page.evaluate((address) => {
    const title = document.getElementById('maydayApprovalTitle');
    const node = title.firstChild;
    const lines = (from, to) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, to);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    const at = node.data.indexOf(address);
    return { allowWithAddress: lines(0, at + 1), overflow: title.scrollWidth > title.clientWidth };
  }, email);
  assert.deepEqual(wrap, { allowWithAddress: 2, overflow: false }, 'the address starts on a line of its own');
  await finish(page, context);
});

test('forced colours keep the open tab and the chosen access marked, and the QR picture its own colours', async () => {
  const { page, context } = await openPage(browser);
  await page.emulateMedia({ forcedColors: 'active' });
  await page.click('[data-tab=remote]');
  await page.mouse.move(5, 700); // away from the tabs: a hovered tab has a look of its own
  const marks = await page.evaluate(() => {
    const cs = (el) => getComputedStyle(el);
    const [open, other] = ['#tabs [aria-selected=true]', '#tabs [aria-selected=false]'].map((s) => cs(document.querySelector(s)));
    const [chosen, notChosen] = [...document.querySelectorAll('.mayday-choice')].map(cs);
    const bg = cs(document.body).backgroundColor;
    return {
      // Only the open tab is underlined.
      tab: other.borderBottomColor === bg && open.borderBottomColor !== bg,
      access: chosen.borderTopColor !== notChosen.borderTopColor && chosen.borderTopColor !== bg,
      // A scanner reads dark modules on white, whatever the palette.
      qr: cs(document.getElementById('maydayQr')).forcedColorAdjust,
    };
  });
  assert.deepEqual(marks, { tab: true, access: true, qr: 'none' });
  await finish(page, context);
});

// WebKitGTK never reports forced colours; a high-contrast theme reaches the page as prefers-contrast: more.
test('a high-contrast theme: solid marks, full-strength captions and a wider focus ring', async () => {
  const { page, context } = await openPage(browser);
  await page.emulateMedia({ contrast: 'more' });
  await page.click('[data-tab=remote]');
  await page.mouse.move(5, 700);
  await page.focus('#maydayStart');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  const looks = await page.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      openTab: cs('#tabs [aria-selected=true]').borderBottomWidth,
      chosenAccess: cs('.mayday-choice:has(input:checked)').borderTopWidth,
      caption: cs('.muted').color === cs('body').color,
      focusRing: cs('#maydayStart').outlineWidth,
    };
  });
  assert.deepEqual(looks, { openTab: '3px', chosenAccess: '2px', caption: true, focusRing: '3px' });
  await finish(page, context);
});
