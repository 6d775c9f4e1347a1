// ---- Help someone --------------------------------------------------------------------------------

// An error about the code is tied to its field; a failure to open the helper page is not about the code.
// Each is the result of a press of its own, announced even in the words of the last one.
function sayHelpError(message, aboutCode) {
  const field = $('maydayHelpCode');
  const invalid = message !== '' && aboutCode;
  sayMessage('maydayHelpErr', note(message));
  field.setAttribute('aria-invalid', String(invalid));
  if (invalid) field.setAttribute('aria-describedby', 'maydayHelpErr');
  else field.removeAttribute('aria-describedby');
}

$('maydayHelpCode').addEventListener('input', () => {
  const field = $('maydayHelpCode');
  const digits = field.value.replace(/\D/g, '').slice(0, 6);
  if (field.value !== digits) field.value = digits;
  sayHelpError('', true);
});

$('maydayHelpCode').addEventListener('keydown', (e) => {
  if (isEntryEnter(e) && !e.repeat) $('maydayHelpEnter').click();
});

$('maydayHelpEnter').addEventListener('click', async () => {
  const btn = $('maydayHelpEnter');
  const digits = $('maydayHelpCode').value.replace(/\D/g, '');
  if (digits.length !== 6) {
    sayHelpError('Enter the full six-digit MAYDAY code.', true);
    return;
  }
  btn.disabled = true;
  const r = await rpc('openViewer', { deviceId: digits, name: 'MAYDAY support' });
  btn.disabled = false;
  if (!r.ok) {
    sayHelpError(r.error || 'Could not open that MAYDAY request.', true);
    return;
  }
  $('maydayHelpCode').value = '';
  sayHelpError('', true);
});

$('maydayHelpScan').addEventListener('click', async () => {
  const btn = $('maydayHelpScan');
  btn.disabled = true;
  const r = await rpc('openMaydayScanner');
  btn.disabled = false;
  sayHelpError(r.ok ? '' : r.error || 'Could not open the secure helper page.', false);
});

