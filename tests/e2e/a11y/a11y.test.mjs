// The page as a screen reader meets it: the real program in WebKitGTK, read over the accessibility bus
// (AT-SPI) by atspi_probe.py, which is what Orca and other screen readers use. The consent question must be
// found by its role and name and announced when it appears; Allow must not hold the focus, and pressing it
// through its accessible action while the question is new must do nothing; the open tab must report itself
// selected; a power warning must be announced. WebDriver (harness.mjs) only signs in and opens tabs.
// Runs inside tests/support/with-display, which turns the accessibility bridge off for every other test:
// here the bus is started, and the bridge left on, for the program alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import {
  openTab, pageState, root, sleep, startGroup, startKeyring, startProgram, startService, stopAll, supportState,
  waitFor, wd,
} from '../app/harness.mjs';
import { allowViewing, question, viewRequest } from '../app/view-request.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const program = process.env.HX_HALVEX_TESTBUILD_BIN;
const serviceProgram = process.env.HX_DEV_SERVICE_BIN;
const driverProgram = process.env.HX_WEBKIT_WEBDRIVER || 'WebKitWebDriver';

const alice = { email: 'alice@example.test', password: 'alice-secret' };
let probe;
let support; // the scripted helper: the program's environment and what the support process was told

// One command to the probe, one answer back.
function ask(command) {
  return new Promise((done, fail) => {
    probe.waiting.push({ done, fail });
    probe.child.stdin.write(JSON.stringify(command) + '\n');
  });
}

function startProbe(env) {
  const child = spawn('/usr/bin/python3', [join(here, 'atspi_probe.py')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (next) next.done(JSON.parse(line));
  });
  child.on('exit', (code) => {
    for (const next of waiting.splice(0)) next.fail(new Error(`the AT-SPI probe ended (${code})`));
  });
  return { child, waiting };
}

// What was announced (added under a live region or alert) or focused since `since`, as one text each.
async function spokenSince(since) {
  const { events } = await ask({ cmd: 'events', since });
  return events.map((e) => (e.kind === 'added' ? 'announced: ' + e.text : `focused: ${e.role} '${e.name}'`));
}

async function eventCount() {
  return (await ask({ cmd: 'events', since: 0 })).next;
}

before(async () => {
  assert.ok(program && serviceProgram, 'HX_HALVEX_TESTBUILD_BIN and HX_DEV_SERVICE_BIN name the programs');
  const keyring = startKeyring();
  await startService(serviceProgram, { seed: resolve(root, 'tests/support/dev_service_seed.json') });

  // The accessibility bus, inside this test's D-Bus session, and the bridge on for what runs here.
  const env = { ...process.env, ...keyring };
  delete env.NO_AT_BRIDGE;
  delete env.GTK_A11Y;
  startGroup('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], env);
  probe = startProbe(env);
  await waitFor('the AT-SPI probe', async () => (await ask({ cmd: 'ready' })).ok, 20000);

  support = viewRequest(env, { code: '314159' });
  await startProgram(driverProgram, program, support.environment, { screenshots: false });
  await openTab('remote');
  for (const [field, value] of [['#email', alice.email], ['#password', alice.password]]) {
    await wd.type(await wd.find(field), value);
  }
  await wd.click(await wd.find('#signin'));
  await waitFor('signed in', async () => (await pageState()).who === alice.email);
});

after(async () => {
  if (probe) probe.child.stdin.end();
  await stopAll();
});

test('the open tab is the tab list\'s selection, and a power warning is announced', async () => {
  await openTab('hosts');
  // WebKitGTK reports the chosen tab through the tab list's selection, where screen readers look for it.
  const tabs = async () => ask({ cmd: 'find', role: 'page tab list', name: 'Sections' });
  assert.ok((await ask({ cmd: 'find', role: 'page tab', name: 'Remote' })).states.includes('selectable'));
  assert.deepEqual((await tabs()).selectedChildren, ['Hosts']);
  await openTab('settings');
  await waitFor('Settings chosen', async () => (await tabs()).selectedChildren?.join() === 'Settings', 5000);
  await openTab('hosts');
  await waitFor('Hosts chosen', async () => (await tabs()).selectedChildren?.join() === 'Hosts', 5000);

  // The first step of a restart asks for confirmation; a screen-reader user must hear that question.
  await waitFor('the machine list', async () => (await pageState()).rows.length > 0);
  const since = await eventCount();
  await wd.execute(`
    const select = [...document.querySelectorAll('#hostList .lrow')]
      .find((row) => row.querySelector('.nm').textContent === 'Desk').querySelector('select');
    select.value = 'restart';
    select.dispatchEvent(new Event('change', { bubbles: true }));`);
  const warning = await waitFor('the warning announced', async () => {
    const spoken = await spokenSince(since);
    return spoken.find((s) => s.startsWith('announced: ') && s.includes('goes offline'));
  }, 10000);
  assert.match(warning, /Desk/);
});

test('the consent question is announced, Allow is not focused, and a press inside the pause does nothing', async () => {
  await openTab('remote');
  const since = await eventCount();
  await wd.click(await wd.find('#maydayStart'));
  await waitFor('the invitation', async () => (await supportState()).code);

  // Pressed the moment it can be found, as a stray activation would be: the question stays.
  const pressed = await ask({ cmd: 'press', role: 'push button', name: 'Allow Viewing', waitMs: 20000 });
  assert.ok(pressed.pressed, 'Allow Viewing appeared on the accessibility bus');
  assert.ok(!pressed.statesBefore.includes('focused'), `Allow Viewing held the focus: ${pressed.statesBefore}`);
  await sleep(1000);
  assert.equal((await supportState()).approval, question, 'a press inside the pause answered the question');
  assert.deepEqual(support.controlLines(), [], 'nothing was sent to the support process');

  const spoken = await spokenSince(since);
  assert.ok(
    spoken.some((s) => s.includes(question)),
    `the question was announced or took the focus with its words; heard: ${JSON.stringify(spoken)}`
  );
  const { events } = await ask({ cmd: 'events', since });
  const shownAt = Math.min(...events.filter((e) => `${e.text ?? ''} ${e.name ?? ''}`.includes(question)).map((e) => e.atMs));
  // The test's own premise: the press fell inside the half second in which the page refuses it.
  assert.ok(pressed.atMs - shownAt < 300, `pressed ${pressed.atMs - shownAt} ms after the question was heard`);

  // Once the pause is over, the same press answers it, once.
  assert.ok((await ask({ cmd: 'press', role: 'push button', name: 'Allow Viewing', waitMs: 1000 })).pressed);
  await waitFor('the session', async () => (await supportState()).active);
  assert.deepEqual(support.controlLines(), [allowViewing]);
  await wd.click(await wd.find('#maydayStop'));
  await waitFor('Quick Support stopped', async () => (await supportState()).start);
});
