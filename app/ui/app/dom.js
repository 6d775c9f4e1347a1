// ---- small helpers -------------------------------------------------------------------------------

// Enter that ends an entry; while an input method is still composing, Enter only confirms the composition.
function isEntryEnter(e) {
  return e.key === 'Enter' && !e.isComposing && e.keyCode !== 229;
}

function selectedLabel(select) {
  const opt = select.options[select.selectedIndex];
  return opt ? opt.textContent : '';
}

// A select whose options are actions. A pointer choice acts at once. On a closed, focused select the arrow
// keys and type-ahead change the value and fire change at once, in Chromium and in WebKit, so a change
// that such a key caused only moves through the options: Enter acts on the option reached, and leaving
// the select forgets it. act(value, label) gets every choice but the empty placeholder.
function actionSelect(select, act) {
  let keyMoved = false;
  const choose = () => {
    const value = select.value;
    if (!value) return;
    const label = selectedLabel(select);
    select.value = '';
    // WebKit fires no change for the option chosen last, even after the reset above, until the select is
    // focused anew: choosing Restart again to confirm it, or sending a file again, would do nothing.
    select.blur();
    select.focus();
    act(value, label);
  };
  select.setAttribute('aria-describedby', 'actionSelectHint');
  select.addEventListener('keydown', (e) => {
    if (isEntryEnter(e)) {
      e.preventDefault();
      keyMoved = false;
      choose();
    } else if (movesClosedSelect(e)) {
      keyMoved = true;
    }
  });
  select.addEventListener('keyup', () => {
    keyMoved = false;
  });
  select.addEventListener('change', () => {
    if (!keyMoved) choose();
  });
  select.addEventListener('blur', () => {
    keyMoved = false;
    select.value = '';
  });
}

// Keys that step a closed select to another option. Alt with an arrow, F4 and Space open the list instead,
// where moving changes nothing until the user picks.
function movesClosedSelect(e) {
  if (e.altKey || e.ctrlKey || e.metaKey) return false;
  if (['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown'].includes(e.key)) return true;
  return e.key.length === 1 && e.key !== ' ';
}

// For any markup that is ever built from a text of the service or the user; today every such text is set
// as text instead (el, text), so nothing needs it yet.
function esc(value) {
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Builds an element; texts always go in as text, never as markup.
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (key === 'style') node.style.cssText = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'class') node.className = value;
    else node[key] = value;
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

function emptyBlock(...lines) {
  const block = el('div', { class: 'empty' });
  lines.forEach((line, i) => {
    if (i) block.append(el('br'));
    block.append(line);
  });
  return block;
}

// The renders run on every poll: a property is written only when it changes, so that an unchanged screen
// costs the engine no attribute change and no style check.
function prop(node, name, value) {
  if (node[name] !== value) node[name] = value;
}

function text(id, value) {
  const node = $(id);
  if (node.textContent !== value) node.textContent = value;
}

// Every message of a live region goes in as a new paragraph: WebKitGTK tells a screen reader about a block
// inserted into a live region, and says nothing when only its text changes. An unchanged message is left
// alone, so that a poll does not announce the same words again, unless `again` says it is news.
function say(id, message, again = false) {
  const node = $(id);
  if (!again && node.textContent === message) return;
  node.replaceChildren(...(message ? [el('p', {}, message)] : []));
}


// A message of the page: its words, and the token of the action or event whose result it is. The same
// words from a newer action are news: they are announced again.
function note(words, token = takeToken()) {
  return words ? { text: words, token } : null;
}

const saidTokens = new Map();
function sayMessage(id, message) {
  const token = message ? message.token : 0;
  const news = saidTokens.get(id) !== token;
  saidTokens.set(id, token);
  say(id, message ? message.text : '', news && !!message);
}

// When a render hides the control that had the focus, the focus would fall to the page body, where a
// screen reader loses its place: it goes to the first of `targets` that is shown. Called right after the
// render, while the hidden control still holds the focus.
function keepFocusFrom(container, ...targets) {
  const active = document.activeElement;
  if (!active || !container.contains(active) || active.getClientRects().length) return;
  const to = targets.find((t) => t && t.getClientRects().length && !t.disabled);
  if (to) to.focus();
}
