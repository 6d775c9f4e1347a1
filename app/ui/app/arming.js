// ---- armed actions -------------------------------------------------------------------------------
// An action that cannot be undone asks for the same choice twice: the first arms it for 6 s, and only the
// same choice while it is armed acts. Each arming takes its own token, so an older arming's expiry never
// disarms a newer one; a choice that acts leaves it armed, so that a failed attempt can be tried again.

const armedForMs = 6000;

function newArming() {
  return { what: '', token: 0 };
}

// True when this choice confirms the armed one. Otherwise it arms `what`, and `expired` is called if the
// arming runs out unconfirmed.
function confirmArmed(arming, what, expired) {
  if (arming.token && arming.what === what) return true;
  const token = takeToken();
  Object.assign(arming, { what, token });
  setTimeout(() => {
    if (arming.token !== token) return;
    disarm(arming);
    expired();
  }, armedForMs);
  return false;
}

function disarm(arming) {
  Object.assign(arming, { what: '', token: 0 });
}

// An armed button asks to be pressed again, in the colour of danger.
function drawArmedButton(button, arming, label, confirmLabel) {
  const armed = arming.token !== 0;
  if (button.textContent !== (armed ? confirmLabel : label)) button.textContent = armed ? confirmLabel : label;
  button.classList.toggle('armed', armed);
}
