// ---- Settings ------------------------------------------------------------------------------------
// Start at login, the account line with Sign Out, the Quick Support history and the version line. The
// texts that come from the status are drawn from the account record; the panel's own record holds what its
// buttons started and the history as last read.

const settings = {
  actions: newActions(),
  signingOut: 0,
  // A failed sign-out, and the account it was about: it ends when another account is signed in.
  signOutError: null,
  history: newSupportHistory(),
  // How many times the panel has been opened: a notice that is to be shown once lasts for one visit.
  visits: 0,
};

function renderSettings() {
  const st = account.st;
  const email = statusText('email');
  const machineName = statusText('machineName');
  const version = statusText('version');
  text('autostart', st.autostart === true ? 'On — start with Windows' : 'Off — start manually');
  text(
    'acct',
    email
      ? `Signed in as ${email}.`
      : st.enrolled === true
        ? `Enrolled as “${machineName}” by the installer. Sign in on the Remote tab to also see your other computers.`
        : 'Not signed in.'
  );
  text('ver', version ? `Halvex ${version}` : '');
  prop($('signout'), 'disabled', settings.signingOut !== 0);
  const error = settings.signOutError;
  sayMessage('signoutErr', error && error.email === email ? error : null);
  drawSupportHistory();
}

$('signout').addEventListener('click', async () => {
  if (settings.signingOut) return;
  const token = beginAction(settings.actions, 'signOut');
  settings.signingOut = token;
  settings.signOutError = null;
  renderSettings();
  const r = await rpc('signOut');
  if (!actionCurrent(settings.actions, 'signOut', token)) return;
  settings.signingOut = 0;
  if (!r.ok) {
    settings.signOutError = { ...note(r.error || 'Could not sign out safely.', token), email: statusText('email') };
    renderSettings();
    await refreshMayday();
    if (quickSupport.status.running === true) clickTab('remote');
    return;
  }
  renderSettings();
  // The user is taken to Quick Support, and the message waits there until support has ended.
  if (r.maydayStopping === true) {
    applySignedOutWhileSupporting();
    clickTab('remote');
  }
  await refreshStatus();
  refreshMayday();
});

$('autostart').addEventListener('click', async () => {
  await rpc('setAutostart', { on: !(account.st.autostart === true) });
  refreshStatus();
});
