// The action selects (a Hosts row's power menu and a search hit's "Send To…") by keyboard, with real key
// presses: on a closed select the arrow keys and type-ahead change the value and fire change at once, so
// moving through the options must never act; Enter acts on the option reached.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, sentParsed, finish } from './harness.mjs';

const machines = [
  { deviceId: 'dev-a', name: 'Studio', online: true },
  { deviceId: 'dev-c', name: 'Laptop', online: true },
  { deviceId: 'dev-d', name: 'Cellar', online: true },
  { deviceId: 'dev-e', name: 'Garage', online: true },
];
const hitPath = '/home/ann/report.pdf';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

// Opens the page with one action select focused: Laptop's power menu, or the "Send To…" of Studio's hit.
async function focusedSelect(which) {
  const { page, context } = await openPage(browser, {
    auto: {
      hosts: { ok: true, machines },
      powerHost: { ok: true },
      'fleet:watches': { watches: [] },
      'fleet:search': { results: [{ deviceId: 'dev-a', name: 'Studio', hits: [{ path: hitPath }] }] },
      'fleet:send': { name: 'report.pdf' },
    },
  });
  let select;
  if (which === 'power') {
    select = page.locator('#hostList .lrow').nth(1).locator('select');
  } else {
    await page.click('[data-tab=fleet]');
    await page.waitForFunction(() => document.getElementById('wDev').options.length > 1);
    await page.fill('#fq', 'report');
    await page.click('#fqGo');
    select = page.locator('#fqOut select').first();
  }
  await select.waitFor();
  await select.focus();
  return { page, context, select };
}

// What the keys made the page ask for, beyond loading itself.
async function actions(page) {
  return (await sentParsed(page))
    .filter((m) => m.cmd === 'powerHost' || (m.cmd === 'fleet' && m.op === 'send'))
    .map(({ id, ...rest }) => rest);
}

const restartWarning = '“Laptop” goes offline and comes back in a minute or two, at the login window. Choose it again to confirm.';
const down = (n) => Array(n).fill('ArrowDown');
const sendTo = (to) => ({ cmd: 'fleet', op: 'send', body: { from: 'dev-a', to, path: hitPath } });

const cases = [
  { what: 'one arrow only moves to Lock', select: 'power', keys: down(1), value: 'lock', sent: [], hostErr: '' },
  { what: 'Enter on Lock locks', select: 'power', keys: [...down(1), 'Enter'], value: '', sent: [{ cmd: 'powerHost', deviceId: 'dev-c', action: 'lock' }] },
  { what: 'three arrows reach Restart and do nothing', select: 'power', keys: down(3), value: 'restart', sent: [], hostErr: '' },
  { what: 'Enter on Restart arms it', select: 'power', keys: [...down(3), 'Enter'], value: '', sent: [], hostErr: restartWarning },
  {
    what: 'Restart chosen twice by keyboard is sent, once',
    select: 'power',
    keys: [...down(3), 'Enter', ...down(3), 'Enter'],
    value: '',
    sent: [{ cmd: 'powerHost', deviceId: 'dev-c', action: 'restart' }],
  },
  { what: 'End and an arrow up reach Restart', select: 'power', keys: ['End', 'ArrowUp'], value: 'restart', sent: [], hostErr: '' },
  { what: 'type-ahead only moves', select: 'power', keys: ['s'], value: 'shutdown', sent: [], hostErr: '' },
  { what: 'Enter on the placeholder does nothing', select: 'power', keys: [...down(2), 'ArrowUp', 'ArrowUp', 'Enter'], value: '', sent: [], hostErr: '' },
  { what: 'leaving the select forgets the option reached', select: 'power', keys: [...down(3), 'Tab'], value: '', sent: [], hostErr: '' },
  { what: 'one arrow only moves to the first machine', select: 'send', keys: down(1), value: 'dev-c', sent: [], fleetOk: '' },
  { what: 'Enter sends to the machine reached', select: 'send', keys: [...down(2), 'Enter'], value: '', sent: [sendTo('dev-d')], fleetOk: 'report.pdf is now on Cellar, in Downloads.' },
  { what: 'type-ahead only moves to a machine', select: 'send', keys: ['g'], value: 'dev-e', sent: [], fleetOk: '' },
  { what: 'the same machine can be sent to again', select: 'send', keys: [...down(1), 'Enter', ...down(1), 'Enter'], value: '', sent: [sendTo('dev-c'), sendTo('dev-c')] },
];

for (const c of cases) {
  test(`${c.select} select by keyboard: ${c.what}`, async () => {
    const { page, context, select } = await focusedSelect(c.select);
    for (const key of c.keys) await page.keyboard.press(key);
    // Replies and any timer of the page's own get their turn before anything is read.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
    assert.deepEqual(await actions(page), c.sent);
    assert.equal(await select.inputValue(), c.value);
    if (c.hostErr !== undefined) assert.equal(await page.textContent('#hostErr'), c.hostErr);
    if (c.fleetOk !== undefined) assert.equal(await page.textContent('#fleetOk'), c.fleetOk);
    await finish(page, context);
  });
}

test('both action selects tell keyboard users to press Enter', async () => {
  for (const which of ['power', 'send']) {
    const { page, context } = await focusedSelect(which);
    // The description as the engine exposes it to assistive technology, not merely the attribute.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Accessibility.enable');
    const { result } = await cdp.send('Runtime.evaluate', { expression: 'document.activeElement' });
    const { node } = await cdp.send('DOM.describeNode', { objectId: result.objectId });
    assert.equal(node.nodeName, 'SELECT');
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { backendNodeId: node.backendNodeId, fetchRelatives: false });
    assert.equal(nodes[0].description?.value, 'Use the arrow keys to choose, then press Enter.', which);
    await finish(page, context);
  }
});
