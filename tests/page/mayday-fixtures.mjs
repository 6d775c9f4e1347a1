// The Quick Support statuses and the reading of the Quick Support box, shared by the page tests of the
// box: statuses shaped as native code sends them, on the fake clock paused at pausedAt.
import assert from 'node:assert/strict';
import { openPage, pausedAt, serviceOrigin, setAuto } from './harness.mjs';

export const token = 'q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A';
export const joinUrl = `${serviceOrigin}/connect/qr#v=1&t=${token}`;
// Shaped like the native picture (white square, dark modules); only its opening matters to the page.
export const qrSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29" role="img" aria-label="MAYDAY support invite QR code" shape-rendering="crispEdges">' +
  '<path fill="#fff" d="M0 0h29v29H0z"/><path fill="#111" d="M4 4h7v7h-7zM18 4h7v7h-7zM4 18h7v7h-7zM13 13h3v3h-3zM14 5h1v1h-1zM20 20h2v2h-2z"/></svg>';
export const helper = 'helper@example.test';
export const readyMessage = 'Ready — your helper can scan this QR code.';

export function ready(extra = {}) {
  return {
    running: true,
    phase: 'ready',
    access: 'view',
    code: '004217',
    joinUrl,
    qrSvg,
    expiresAt: pausedAt + 125_000,
    message: readyMessage,
    rotating: false,
    stopping: false,
    pendingApproval: null,
    activeHelper: '',
    activeHelperVerified: false,
    activeScopes: [],
    ...extra,
  };
}

export function approval(stage, extra = {}) {
  return {
    requestId: '0f8fad5b-d9cb-469f-a165-70867728950e',
    approvalNonce: 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ',
    stage,
    helperEmail: helper,
    helperVerified: true,
    scopes: ['view', 'control'],
    expiresAt: pausedAt + 120_000,
    generation: 3,
    ...extra,
  };
}

export function asking(stage, extra = {}) {
  return ready({ phase: 'approval-' + stage, message: 'A signed-in helper is waiting for your permission to view.', pendingApproval: approval(stage, extra) });
}

export const stopped = { running: false, phase: 'stopped', message: 'Quick Support stopped. The invitation has been revoked.' };

export async function openRemote(browser, auto = {}) {
  const opened = await openPage(browser, { auto, clock: true });
  await opened.page.click('[data-tab=remote]');
  return opened;
}

// Makes the next polls answer with this status and runs one, so that it is rendered when this returns.
export async function showStatus(page, status) {
  await setAuto(page, { maydayStatus: { ok: true, status } });
  await page.evaluate(() => refreshMayday());
}

// What the Quick Support box shows, read in one go; a hidden part reads as null.
export function box(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const visible = (id) => $(id).checkVisibility();
    const shownText = (id) => (visible(id) ? $(id).textContent : null);
    return {
      start: shownText('maydayStart'),
      picker: visible('maydayAccessPicker'),
      rules: $('maydayRules').textContent,
      live: visible('maydayLive'),
      // The picture's markup, as its data: address carries it.
      qr: decodeURIComponent(($('maydayQr').querySelector('img')?.getAttribute('src') ?? '').replace(/^data:image\/svg\+xml;charset=utf-8,/, '')),
      code: $('maydayCode').textContent,
      expiry: $('maydayExpiry').textContent,
      link: currentMaydayLink,
      approval: visible('maydayApproval'),
      title: $('maydayApprovalTitle').textContent,
      identity: $('maydayApprovalIdentity').textContent,
      approvalCopy: $('maydayApprovalCopy').textContent,
      buttons: [$('maydayApprove').textContent, $('maydayDeny').textContent],
      active: visible('maydayActive') ? [$('maydayActiveHelper').textContent, $('maydayActiveMode').textContent] : null,
      stopRow: visible('maydayStopRow'),
      stop: visible('maydayStop') ? $('maydayStop').textContent + ($('maydayStop').disabled ? ' (disabled)' : '') : null,
      endNow: visible('maydayEndNow') ? $('maydayEndNow').textContent + ($('maydayEndNow').disabled ? ' (disabled)' : '') : null,
      recover: visible('maydayRecover') && !$('maydayRecover').disabled,
      rotate: !$('maydayRotate').disabled,
      copy: !$('maydayCopy').disabled,
      share: !$('maydayShare').disabled,
      state: $('maydayState').textContent,
      err: $('maydayErr').textContent,
    };
  });
}

export function assertShows(got, want, what) {
  for (const [k, v] of Object.entries(want)) {
    if (v instanceof RegExp) assert.match(got[k], v, `${what}: ${k}`);
    else assert.deepEqual(got[k], v, `${what}: ${k}`);
  }
}

export const noInvitation = { live: false, qr: '', code: '', expiry: '', link: '', copy: false, share: false, rotate: false };
