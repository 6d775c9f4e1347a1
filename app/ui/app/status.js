// ---- status and sign-in --------------------------------------------------------------------------
// The record of the account's status and of the sign-in form. Until a status arrives the page draws the
// empty status (not signed in); a failed poll keeps the last one, since a busy or silent worker says
// nothing about the account.

const account = {
  st: {},
  actions: newActions(),
  // The token of the sign-in on its way, 0 when none is.
  signingIn: 0,
  signInError: null,
};

function applyStatusReply(r) {
  if (!r.ok || !r.status || typeof r.status !== 'object') return;
  account.st = r.status;
}

async function refreshStatus() {
  applyStatusReply(await rpc('status'));
  renderStatus();
}

function statusText(key) {
  return typeof account.st[key] === 'string' ? account.st[key] : '';
}

// Quick Support pauses unattended access: the agent toggle stays off until support has safely ended.
function agentLockedBySupport() {
  return quickSupport.stopIntent || quickSupport.status.running === true;
}

function renderStatus() {
  const st = account.st;
  const signedIn = st.signedIn === true;
  const enrolled = st.enrolled === true;
  const running = st.agentRunning === true;
  const maydayRunning = quickSupport.status.running === true;
  const machineName = statusText('machineName');

  text('who', statusText('email'));
  // Only a real sign-in hides the form: an enrolled PC still needs one to see the other computers.
  prop($('signinBox'), 'hidden', signedIn);
  prop($('onlineBox'), 'hidden', !(signedIn || enrolled));
  text('signinTitle', enrolled ? 'Sign In to See Your Other Computers' : 'Sign In');
  text(
    'signinBlurb',
    enrolled
      ? 'This PC is already connected — the installer set that up. Signing in with the same account also lets you browse and connect to your other computers from here.'
      : 'Connect this PC to your Halvex account so it shows up under Computers for unattended access.'
  );
  const nameField = $('name');
  prop(nameField, 'hidden', enrolled);
  prop($('nameLabel'), 'hidden', enrolled);
  if (enrolled && machineName && !nameField.value) nameField.value = machineName;
  const signin = $('signin');
  prop(signin, 'disabled', account.signingIn !== 0);
  text('signin', account.signingIn ? 'Signing in…' : 'Sign In');
  sayMessage('signinErr', account.signInError);
  keepFocusFrom($('signinBox'), $('onlineTitle'), $('tab-remote'));

  prop($('agentDot'), 'className', running ? 'dot on' : 'dot off');
  text('agentText', running ? `Online as “${machineName}” — reachable from your other devices.` : 'Offline — this PC can’t be reached.');
  const toggle = $('agentToggle');
  text('agentToggle', running ? 'Stop' : 'Start');
  prop(toggle, 'disabled', agentLockedBySupport());
  text(
    'agentHint',
    maydayRunning
      ? 'Unattended access is paused until Quick Support is safely stopped.'
      : running
        ? 'Closing this window leaves the PC online. Use Stop, or Sign out, to go offline.'
        : 'Start to make this PC reachable again.'
  );
  renderHostsNote();
  renderSettings();
}

$('signin').addEventListener('click', async () => {
  if (account.signingIn) return;
  const email = $('email').value.trim();
  const password = $('password').value;
  const name = $('name').value.trim() || 'My PC';
  const token = beginAction(account.actions, 'signIn');
  if (!email || !password.trim()) {
    account.signInError = note('Enter your email and password.', token);
    renderStatus();
    return;
  }
  account.signingIn = token;
  account.signInError = null;
  renderStatus();
  const r = await rpc('signIn', { email, password, name });
  if (!actionCurrent(account.actions, 'signIn', token)) return;
  account.signingIn = 0;
  account.signInError = r.ok ? null : note(r.error || 'Sign-in failed.', token);
  if (r.ok) $('password').value = '';
  renderStatus();
  if (r.ok) refreshStatus();
});

$('password').addEventListener('keydown', (e) => {
  if (isEntryEnter(e) && !e.repeat) $('signin').click();
});

$('agentToggle').addEventListener('click', async () => {
  // The reply's error is not shown: the status render that follows shows the true state.
  await rpc(account.st.agentRunning === true ? 'stopAgent' : 'startAgent');
  refreshStatus();
});

$('brandHome').addEventListener('click', () => {
  rpc('openHome');
});
