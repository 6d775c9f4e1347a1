// The demo's scripted tour, for a machine without a desktop: the test build of halvex under WebKitWebDriver,
// against the development service with the demo account, with a screenshot of each step.
//   tests/support/with-display node tests/e2e/app/tour.mjs OUTPUT_FOLDER
// scripts/demo runs it and names the programs in HX_HALVEX_TESTBUILD_BIN, HX_DEV_SERVICE_BIN and
// HX_WEBKIT_WEBDRIVER. The helper of Quick Support is played through the service's helper API, as its
// helper page would, and the session's end is followed by the box's summary and the history on Settings;
// the viewer window is another process, so its step is a picture of the whole display.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { resolve } from 'node:path';
import {
  historyState, openTab, pageState, root, sleep, startKeyring, startProgram, startService, stopAll, supportState, viewerChecks,
  waitFor, wd,
} from './harness.mjs';

// tools/dev-service/demo-seed.json; its password is published in the README.
const demo = { email: 'demo@halvex.test', password: 'demo-halvex' };
const thisPc = 'Demo PC';
const origin = 'https://localhost:47443';

const outputDir = process.argv[2];
let step = 0;

function nextFile(name) {
  step += 1;
  return resolve(outputDir, `${String(step).padStart(2, '0')}-${name}.png`);
}

async function shot(name, said) {
  const file = nextFile(name);
  await wd.screenshot(file);
  console.log(`tour: ${said} (${file})`);
}

// A request of the helper page, trusting the development CA as a helper's browser would be told to.
function helperCall(path, body) {
  const text = JSON.stringify(body);
  return new Promise((done, fail) => {
    const call = request(
      `${origin}${path}`,
      {
        method: 'POST',
        ca: readFileSync(resolve(root, 'build/dev-ca/ca.pem')),
        headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) },
      },
      (response) => {
        let answer = '';
        response.on('data', (d) => (answer += d));
        response.on('end', () =>
          response.statusCode === 200 ? done(answer) : fail(new Error(`${path}: HTTP ${response.statusCode} ${answer}`))
        );
      }
    );
    call.on('error', fail);
    call.end(text);
  });
}

async function signIn() {
  await openTab('remote');
  await wd.type(await wd.find('#email'), demo.email);
  await wd.type(await wd.find('#password'), demo.password);
  await wd.type(await wd.find('#name'), thisPc);
  await shot('sign-in', 'the sign-in form on the Remote tab');
  await wd.click(await wd.find('#signin'));
  await waitFor('this PC online', async () => {
    const s = await pageState();
    return s.who === demo.email && s.agentDot === 'dot on';
  });
  await shot('this-pc-online', `signed in as ${demo.email}; this PC is online as “${thisPc}”`);
}

async function hosts() {
  await openTab('hosts');
  await waitFor('the machine list', async () => (await pageState()).rows.length === 3);
  await shot('hosts', 'Hosts lists the account’s other machines');
}

async function quickSupport() {
  await openTab('remote');
  await wd.click(await wd.find('#maydayStart'));
  const { link } = await waitFor('the invitation', async () => {
    const s = await supportState();
    return s.live && s.code ? s : null;
  });
  await shot('quick-support-invitation', 'Quick Support shows its QR code and six-digit code');

  await helperCall('/api/mayday/helper/ask', {
    token: new URLSearchParams(new URL(link).hash.slice(1)).get('t'),
    control: false,
  });
  await waitFor('the consent question', async () => (await supportState()).approval);
  await shot('quick-support-question', 'the helper asks to view, and Halvex asks you');
  // The page ignores a press on a question just shown, as a person would take longer than that.
  await sleep(700);
  await wd.click(await wd.find('#maydayApprove'));
  await waitFor('the active session', async () => (await supportState()).active);
  await shot('quick-support-active', 'the helper is connected, view only');

  await wd.click(await wd.find('#maydayStop'));
  await waitFor('Quick Support to stop', async () => (await supportState()).start);
  await waitFor('the summary of the session', async () => (await supportState()).summary);
  await shot('quick-support-ended', 'support ended; the box says who was on this PC');

  await openTab('settings');
  await waitFor('the Quick Support history', async () => (await historyState()).length > 0);
  await shot('quick-support-history', 'Settings keeps the history of Quick Support on this PC');
}

async function viewer() {
  await openTab('hosts');
  const connect = await waitFor('the Connect button of Studio Desktop', () =>
    wd.execute(
      `const row = [...document.querySelectorAll('#hostList .lrow')].find((r) => r.querySelector('.nm').textContent === 'Studio Desktop');
       return row ? [...row.querySelectorAll('button')].find((b) => b.textContent === 'Connect') : null;`
    )
  );
  await wd.click(connect);
  await waitFor('the viewer page', async () => (await viewerChecks('dev-studio')).length > 0, 60000);
  // The check is answered before the window has painted its answer.
  await sleep(1500);
  const file = nextFile('viewer-window');
  execFileSync('import', ['-window', 'root', file]);
  console.log(`tour: Connect opened a viewer window on Studio Desktop (${file})`);
}

async function signOut() {
  await openTab('settings');
  await wd.click(await wd.find('#signout'));
  await waitFor('the signed-out page', async () => {
    const s = await pageState();
    return s.who === '' && s.signinShown;
  });
  await shot('signed-out', 'signed out from Settings');
}

async function tour() {
  if (!outputDir) throw new Error('usage: tour.mjs OUTPUT_FOLDER');
  const { HX_HALVEX_TESTBUILD_BIN: program, HX_DEV_SERVICE_BIN: serviceProgram } = process.env;
  if (!program || !serviceProgram) throw new Error('HX_HALVEX_TESTBUILD_BIN and HX_DEV_SERVICE_BIN name the programs');
  mkdirSync(outputDir, { recursive: true });
  const keyring = startKeyring();
  await startService(serviceProgram, { seed: resolve(root, 'tools/dev-service/demo-seed.json') });
  // An agent that reports quickly, so that this PC shows online without a wait.
  await startProgram(process.env.HX_WEBKIT_WEBDRIVER || 'WebKitWebDriver', program, {
    ...process.env,
    ...keyring,
    HX_TEST_AUTOMATION: '1',
    HX_DEV_AGENT_REPORT_MS: '500',
  });
  await signIn();
  await hosts();
  await quickSupport();
  await viewer();
  await signOut();
}

try {
  await tour();
} catch (error) {
  console.error(`tour: ${error.message}`);
  process.exitCode = 1;
} finally {
  await stopAll();
}
