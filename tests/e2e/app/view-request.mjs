// A helper who asks to view, as the hx-agent stand-in plays it for the driven-program tests (a11y, the
// desktops): an invitation, a few seconds later the question, and once it is allowed, the session. The
// forms of the values are the ones the program accepts; ${NOW+N} and ${ORIGIN} are the stand-in's own
// placeholders, which JSON.stringify cannot write.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const helper = 'helper@example.test';
export const question = `Allow ${helper} to view this PC?`;
const requestId = '0f8fad5b-d9cb-469f-a165-70867728950e';
const approvalNonce = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ';
export const allowViewing =
  'HX_MAYDAY_DECISION ' + JSON.stringify({ allow: true, approvalNonce, requestId, stage: 'view' });

// The script's steps for an invitation under `code`; with `inviteOnly` it ends at the invitation, after
// which the stand-in confirms a revocation.
function steps(code, inviteOnly) {
  const invite = {
    emit:
      'HX_MAYDAY_INVITE ' +
      JSON.stringify({ code, joinUrl: '${ORIGIN}/connect/qr#v=1&t=q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A', expiresAt: 0, scopes: ['view'] })
        .replace('"expiresAt":0', '"expiresAt":${NOW+600000}'),
  };
  if (inviteOnly) return [invite];
  return [
    invite,
    { sleepMs: 3000 },
    {
      emit:
        'HX_MAYDAY_APPROVAL ' +
        JSON.stringify({ requestId, approvalNonce, stage: 'view', helper: { email: helper, verified: true }, scopes: ['view'], expiresAt: 0 })
          .replace('"expiresAt":0', '"expiresAt":${NOW+300000}'),
    },
    { await: allowViewing },
    { emit: 'HX_MAYDAY_ACTIVE ' + JSON.stringify({ session: '7c9e6679-7425-40de-944b-e07fc1f90ae7', requestId, scopes: ['view'] }) },
  ];
}

// A scratch folder with the script; `environment` is what the driver starts the program with (the test
// build's automation seam, an agent that reports quickly, the script), `controlLines` what the support
// process was told so far.
export function viewRequest(base, { code, inviteOnly = false }) {
  const scratch = mkdtempSync(join(tmpdir(), 'hx-view-request-'));
  writeFileSync(join(scratch, 'scenario.json'), JSON.stringify({ mayday: { steps: steps(code, inviteOnly) } }));
  return {
    environment: {
      ...base,
      HX_TEST_AUTOMATION: '1',
      HX_DEV_AGENT_REPORT_MS: '500',
      HX_DEV_AGENT_SCENARIO: join(scratch, 'scenario.json'),
      HX_DEV_AGENT_CONTROL_LOG: join(scratch, 'control.log'),
    },
    controlLines() {
      try {
        return readFileSync(join(scratch, 'control.log'), 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
  };
}
