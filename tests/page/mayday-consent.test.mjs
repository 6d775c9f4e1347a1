// The consent question's pause before Allow counts from the moment the person can see the question: the window
// coming forward, the page shown again, the Remote panel opened, and a replaced question all start it anew, and
// the control question waits longer. The page runs on the fake clock, paused, so time moves only when told.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, sentParsed, setVisibility, finish } from './harness.mjs';
import { helper, ready, approval, asking, openRemote, showStatus } from './mayday-fixtures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

// A click on Allow as a pointer makes it, straight after whatever the test did before.
function clickAllow(page) {
  return page.evaluate(() =>
    document.getElementById('maydayApprove').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }))
  );
}

async function answers(page) {
  return (await sentParsed(page)).filter((m) => m.cmd === 'respondMayday').map((m) => ({ stage: m.stage, allow: m.allow, approvalNonce: m.approvalNonce }));
}

test('Allow waits its pause from the moment the question can be seen', async () => {
  const cases = [
    {
      what: 'the click that brings the window forward',
      // Long after the question appeared in a window behind others; the click's mousedown focuses the window.
      reveal: (page) => page.evaluate(() => window.dispatchEvent(new FocusEvent('focus'))),
      pause: 500,
    },
    {
      what: 'the page shown again',
      before: (page) => setVisibility(page, 'hidden'),
      reveal: (page) => setVisibility(page, 'visible'),
      pause: 500,
    },
    {
      what: 'the Remote panel opened',
      onHosts: true,
      reveal: (page) => page.click('[data-tab=remote]'),
      pause: 500,
    },
    // It appears where the view question was, so a second press meant for that one lands on it.
    { what: 'the control question', stage: 'control', pause: 1500 },
  ];
  for (const c of cases) {
    const { page, context } = c.onHosts ? await openPage(browser, { clock: true }) : await openRemote(browser);
    if (c.before) await c.before(page);
    await showStatus(page, asking(c.stage || 'view'));
    if (c.reveal) {
      await page.clock.runFor(600);
      await c.reveal(page);
    }
    await clickAllow(page);
    await page.clock.runFor(c.pause - 100);
    await clickAllow(page);
    assert.deepEqual(await answers(page), [], `${c.what}: inside the pause`);
    await page.clock.runFor(200);
    await clickAllow(page);
    assert.deepEqual((await answers(page)).map((a) => a.stage), [c.stage || 'view'], `${c.what}: after the pause`);
    await finish(page, context);
  }
});

test('a replaced question is a new question: a new pause, the focus or an announcement', async () => {
  const otherNonce = 'ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji';
  const cases = [
    { what: 'a new nonce, the focus on the old Allow', change: { approvalNonce: otherNonce }, focus: '#maydayApprove', wantFocus: 'maydayApproval', announced: [] },
    {
      what: 'a new nonce, the focus on Copy Link',
      change: { approvalNonce: otherNonce },
      focus: '#maydayCopy',
      wantFocus: 'maydayCopy',
      // The same words: it is still news.
      announced: [`P:Approval required. Allow ${helper} to view this PC? ${helper} · Verified Halvex account`],
    },
    {
      what: 'another helper under the same nonce, the focus on Copy Link',
      change: { helperEmail: 'someone.else@example.test', helperVerified: false },
      focus: '#maydayCopy',
      wantFocus: 'maydayCopy',
      announced: ['P:Approval required. Allow someone.else@example.test to view this PC? someone.else@example.test · Account email not verified'],
    },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async () => {} } }));
    await showStatus(page, asking('view'));
    await page.clock.runFor(600);
    await page.focus(c.focus);
    await page.evaluate(() => {
      window.__announced = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.__announced.push(n.nodeName + ':' + n.textContent);
      }).observe(document.getElementById('maydayAnnounce'), { childList: true, characterData: true, subtree: true });
    });
    await showStatus(page, ready({ phase: 'approval-view', pendingApproval: approval('view', c.change) }));
    assert.equal(await page.evaluate(() => document.activeElement.id), c.wantFocus, `${c.what}: the focus`);
    assert.deepEqual(await page.evaluate(() => window.__announced), c.announced, `${c.what}: announced`);
    await clickAllow(page);
    assert.deepEqual(await answers(page), [], `${c.what}: a click just after the replacement`);
    await page.clock.runFor(600);
    await clickAllow(page);
    const nonce = c.change.approvalNonce ?? approval('view').approvalNonce;
    assert.deepEqual(await answers(page), [{ stage: 'view', allow: true, approvalNonce: nonce }], `${c.what}: the new question's answer`);
    await finish(page, context);
  }
});

// Under load, or on a desktop that stops drawing a minimised window, the question may be painted long after
// it arrived; its pause counts from the paint. A change of what it says about the helper is a new question.
test('the pause counts from the paint, a changed verification is a new question, and Allow says it waits', async () => {
  const { page, context } = await openRemote(browser);
  // A window that draws nothing: its frames wait until the test paints them.
  await page.evaluate(() => {
    window.__frames = [];
    window.requestAnimationFrame = (f) => window.__frames.push(f);
  });
  const paint = () => page.evaluate(() => [0, 1].forEach(() => window.__frames.splice(0).forEach((f) => f(performance.now()))));
  const waiting = () => page.getAttribute('#maydayApprove', 'aria-disabled');
  await showStatus(page, asking('view'));
  await page.clock.runFor(3000);
  await clickAllow(page);
  assert.deepEqual(await answers(page), [], 'three seconds on, never painted');
  assert.equal(await waiting(), 'true', 'Allow says it is not yet available');
  await paint();
  await clickAllow(page);
  assert.deepEqual(await answers(page), [], 'just after the paint');
  await page.clock.runFor(600);
  assert.equal(await waiting(), 'false', 'Allow is available after its pause');

  await showStatus(page, asking('view', { helperVerified: false }));
  assert.equal(await page.textContent('#maydayApprovalIdentity'), `${helper} · Account email not verified`);
  await paint();
  await clickAllow(page);
  assert.deepEqual(await answers(page), [], 'just after the verification changed');
  assert.equal(await waiting(), 'true');
  await page.clock.runFor(600);
  await clickAllow(page);
  assert.deepEqual((await answers(page)).map((a) => a.stage), ['view'], 'after the new pause');
  await finish(page, context);
});

test('after an answer the focus goes to the line that says what happens next, not the page body', async () => {
  const { page, context } = await openRemote(browser, { respondMayday: { ok: true, status: ready({ phase: 'active', code: '', joinUrl: '', qrSvg: '', expiresAt: 0, activeHelper: helper, activeScopes: ['view'] }) } });
  await showStatus(page, asking('view'));
  await page.clock.runFor(600);
  await page.focus('#maydayDeny');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('maydayApproval').hidden);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'maydayState');
  await finish(page, context);
});
