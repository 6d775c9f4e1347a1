// ---- bridge client -------------------------------------------------------------------------------

const pending = new Map();
let nextId = 1;
let st = {};

// Always resolves: a lost reply or a dead bridge must not leave a caller (or a button it disabled)
// waiting for ever.
function rpc(cmd, extra = {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    setTimeout(() => {
      if (pending.has(id)) {
        pending.delete(id);
        resolve({ ok: false, error: 'the app stopped responding' });
      }
    }, 20000);
    try {
      window.ipc.postMessage(JSON.stringify(Object.assign({ id, cmd }, extra)));
    } catch (e) {
      // The request never left, so no reply can come: answer now instead of after the time-out.
      pending.delete(id);
      resolve({ ok: false, error: 'the app stopped responding' });
    }
  });
}

// Replies are matched by id, never by arrival order, so one lost reply costs only its own request.
window.__hxReply = function (json) {
  let reply;
  try {
    reply = JSON.parse(json);
  } catch (e) {
    return;
  }
  if (!reply || typeof reply !== 'object') return;
  const resolve = pending.get(reply.id);
  if (!resolve) return;
  pending.delete(reply.id);
  resolve(reply);
};


// ---- action tokens -------------------------------------------------------------------------------
// Every action of the page (a click, a key, a request it sends for the user) takes a token from this one
// counter. A panel's record keeps, per kind of action, the token of the latest one, and the token of the
// latest withdrawal (Stop, the close and quit callbacks, a retired credential): a reply changes the record
// only while its token is still both, so a slow reply never undoes what came after it.

let lastToken = 0;

function takeToken() {
  return ++lastToken;
}

function newActions() {
  return { latest: {}, newest: 0, withdrawnAt: 0 };
}

function beginAction(actions, kind) {
  const token = takeToken();
  actions.latest[kind] = token;
  actions.newest = token;
  return token;
}

function withdrawActions(actions) {
  actions.withdrawnAt = actions.newest = takeToken();
}

function actionCurrent(actions, kind, token) {
  return actions.latest[kind] === token && token > actions.withdrawnAt;
}

// A poll is nobody's action: its answer counts only while no action or withdrawal has happened since.
function pollCurrent(actions, token) {
  return token > actions.newest;
}
