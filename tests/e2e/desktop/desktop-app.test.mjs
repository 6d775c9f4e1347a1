// The whole program on the Wayland desktops people use, as a person there meets it. WebDriver (harness.mjs)
// drives the page; screenshots are the compositor's own, in test-output/desktop/. HX_DESKTOP names the
// desktop, started by its wrapper; CTest passes the paths in HX_* variables.
// - gnome-shell (tests/support/with-gnome-shell: no X server, no tray): signed in through the page, the Hosts
//   list, Quick Support from the invitation to an active session and Cancel, a viewer window, the window
//   closed and brought back from the dash, and the shell's own Quit; the shell is read and acted on through
//   its test extension (org.halvex.TestShell).
// - weston (tests/support/with-weston: no tray, no notifications): signed in, Quick Support to an
//   invitation, and quitting, which revokes the invitation first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  openTab, ownProcesses, pageState, root, sleep, startKeyring, startProgram, startService, stopAll, supportState,
  viewerChecks, waitFor, wd,
} from '../app/harness.mjs';
import { allowViewing, helper, viewRequest } from '../app/view-request.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const program = process.env.HX_HALVEX_TESTBUILD_BIN;
const serviceProgram = process.env.HX_DEV_SERVICE_BIN;
const driverProgram = process.env.HX_WEBKIT_WEBDRIVER || 'WebKitWebDriver';
const shots = resolve(root, 'test-output/desktop');
const desktop = process.env.HX_DESKTOP;

const alice = { email: 'alice@example.test', password: 'alice-secret' };
let support; // the scripted helper: the program's environment and what the support process was told

// A method of the shell's test extension; the JSON ones come back as the text of a GVariant tuple.
function shell(method, ...args) {
  return execFileSync('gdbus', [
    'call', '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/halvex/TestShell',
    '--method', `org.halvex.TestShell.${method}`, ...args,
  ]).toString();
}

function windows() {
  const printed = shell('Windows').trim();
  // ('[...]',) with the JSON in single quotes, its own quotes escaped.
  return JSON.parse(printed.slice(2, -3).replace(/\\'/g, "'"));
}

function halvexWindow() {
  return windows().find((w) => w.title === 'Halvex');
}

function screenshot(name) {
  if (desktop === 'gnome-shell') {
    execFileSync('gnome-screenshot', ['-f', join(shots, name)]);
    return;
  }
  // weston-screenshooter names its file itself, in the folder it runs in.
  const folder = mkdtempSync(join(tmpdir(), 'hx-shot-'));
  execFileSync('weston-screenshooter', [], { cwd: folder });
  const [taken] = readdirSync(folder);
  renameSync(join(folder, taken), join(shots, name));
}

before(async () => {
  assert.ok(program && serviceProgram, 'HX_HALVEX_TESTBUILD_BIN and HX_DEV_SERVICE_BIN name the programs');
  assert.ok(process.env.WAYLAND_DISPLAY && desktop, 'runs inside a desktop wrapper, with HX_DESKTOP');
  mkdirSync(shots, { recursive: true });
  // The shell knows an application by its desktop entry; the dash's Quit and activation go through it.
  if (desktop === 'gnome-shell')
    execFileSync('bash', ['-c', `. "${here}/desktop_calls.sh" && install_desktop_entry "${program}"`]);
  const keyring = startKeyring();
  await startService(serviceProgram, { seed: resolve(root, 'tests/support/dev_service_seed.json') });
  // Under Weston the invitation is only shown: its script ends there, so the stand-in confirms the revocation.
  support = viewRequest({ ...process.env, ...keyring }, { code: '271828', inviteOnly: desktop === 'weston' });
  await startProgram(driverProgram, program, support.environment, { screenshots: false });
});

after(async () => {
  await stopAll();
});

async function signIn() {
  await openTab('remote');
  await wd.type(await wd.find('#email'), alice.email);
  await wd.type(await wd.find('#password'), alice.password);
  await wd.click(await wd.find('#signin'));
  await waitFor('this PC online', async () => (await pageState()).onlineShown);
  await sleep(1000);
}

async function showInvitation() {
  await openTab('remote');
  await wd.click(await wd.find('#maydayStart'));
  await waitFor('the invitation', async () => (await supportState()).code === '271828');
}

test('GNOME Shell: sign in, Hosts, Quick Support to a session and Cancel, a viewer, close and bring back, quit', { skip: desktop !== 'gnome-shell' }, async () => {
  await waitFor('the window in the shell', async () => halvexWindow());
  await signIn();
  screenshot('gnome-1-signed-in.png');

  await openTab('hosts');
  const hosts = await waitFor('the machine list', async () => {
    const state = await pageState();
    return state.rows.length === 2 ? state : null;
  });
  assert.deepEqual(hosts.rows.map((r) => [r.name, r.online]), [['Desk', true], ['Attic', false]]);
  screenshot('gnome-2-hosts.png');

  await showInvitation();
  screenshot('gnome-3-invitation.png');
  await waitFor('the consent question', async () => (await supportState()).approval);
  await sleep(2000); // a person reads the question before answering
  await wd.click(await wd.find('#maydayApprove'));
  const active = await waitFor('the session', async () => (await supportState()).active);
  assert.match(active, new RegExp(helper));
  assert.deepEqual(support.controlLines(), [allowViewing]);
  screenshot('gnome-4-session.png');
  await wd.click(await wd.find('#maydayStop'));
  await waitFor('Quick Support stopped', async () => (await supportState()).start);
  assert.deepEqual(support.controlLines(), [allowViewing, 'HX_MAYDAY_REVOKE']);

  // A viewer is a window of its own process, which the shell lists beside the main one.
  await openTab('hosts');
  await waitFor('Desk listed', async () => (await pageState()).rows.some((r) => r.name === 'Desk' && r.online));
  const before = windows().length;
  await wd.execute(`
    [...document.querySelectorAll('#hostList .lrow')]
      .find((row) => row.querySelector('.nm').textContent === 'Desk')
      .querySelectorAll('button').forEach((b) => { if (b.textContent === 'Connect') b.click(); });`);
  const viewer = await waitFor('the viewer window', async () => windows().find((w) => w.title !== 'Halvex' && w.title.includes('Desk')), 30000);
  assert.ok(windows().length > before);
  // Its page has checked the ticket it was given: it is drawn and working.
  const checks = await waitFor('the viewer page', async () => (await viewerChecks('alice-desk')).find((c) => c.valid), 30000);
  assert.equal(checks.valid, true);
  await sleep(1500);
  screenshot('gnome-5-viewer.png');
  shell('CloseWindow', viewer.title);
  await waitFor('the viewer closed', async () => !windows().some((w) => w.title === viewer.title), 15000);

  // Without a tray, closing minimises, and the page sleeps as it does in the tray; the dash's icon brings
  // the window back with the focus, and the page wakes.
  const visibility = () => wd.execute('return document.visibilityState');
  shell('CloseWindow', 'Halvex');
  await waitFor('the window minimised', async () => halvexWindow()?.minimized);
  await waitFor('the page hidden', async () => (await visibility()) === 'hidden');
  shell('ActivateApp', 'app.halvex.Halvex.desktop');
  await waitFor('the window back', async () => {
    const w = halvexWindow();
    return w && !w.minimized && w.focused;
  });
  await waitFor('the page shown', async () => (await visibility()) === 'visible');
  await sleep(500);
  screenshot('gnome-6-back.png');

  // The shell's own Quit for the application ends the program.
  shell('QuitApp', 'app.halvex.Halvex.desktop');
  await waitFor('the program gone', async () => !halvexWindow(), 25000);
});

test('Weston: sign in, Quick Support to an invitation, and quit, which revokes it first', { skip: desktop !== 'weston' }, async () => {
  await signIn();
  screenshot('weston-1-signed-in.png');
  await showInvitation();
  await sleep(500);
  screenshot('weston-2-invitation.png');
  // No tray is shown here: "Quit Halvex" is chosen through the tray's own menu item, as the test build does
  // on SIGUSR1.
  const [pid] = ownProcesses(program, { whole: true });
  assert.ok(pid, 'the program is running');
  process.kill(Number(pid), 'SIGUSR1');
  await waitFor('the program gone', async () => {
    try {
      process.kill(Number(pid), 0);
      return false;
    } catch {
      return true;
    }
  }, 25000);
  assert.deepEqual(support.controlLines(), ['HX_MAYDAY_REVOKE']);
});
