// A small client of the W3C WebDriver HTTP API, as WebKitWebDriver speaks it: sessions, elements found
// by CSS, clicks, typing, key presses, scripts and screenshots. Every call fails with the driver's own message.
import { writeFileSync } from 'node:fs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriver {
  constructor(base) {
    this.base = base;
    this.session = null;
  }

  async call(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      throw new Error(`${method} ${path}: HTTP ${response.status}, not JSON: ${text.slice(0, 200)}`);
    }
    if (!response.ok || (answer.value && answer.value.error)) {
      const v = answer.value || {};
      throw new Error(`${method} ${path}: ${v.error || response.status}: ${v.message || text.slice(0, 200)}`);
    }
    return answer.value;
  }

  s(path) {
    if (!this.session) throw new Error('no WebDriver session');
    return `/session/${this.session}${path}`;
  }

  async newSession(capabilities) {
    const value = await this.call('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    this.session = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.session) return;
    const path = this.s('');
    this.session = null;
    await this.call('DELETE', path);
  }

  // One element by CSS selector, inside `within` when given.
  async find(css, within) {
    const path = within ? this.s(`/element/${within[ELEMENT]}/element`) : this.s('/element');
    return this.call('POST', path, { using: 'css selector', value: css });
  }

  click(element) {
    return this.call('POST', this.s(`/element/${element[ELEMENT]}/click`), {});
  }

  clear(element) {
    return this.call('POST', this.s(`/element/${element[ELEMENT]}/clear`), {});
  }

  type(element, text) {
    return this.call('POST', this.s(`/element/${element[ELEMENT]}/value`), { text });
  }

  text(element) {
    return this.call('GET', this.s(`/element/${element[ELEMENT]}/text`));
  }

  displayed(element) {
    return this.call('GET', this.s(`/element/${element[ELEMENT]}/displayed`));
  }

  // Presses each key in turn on whatever holds the focus, as a keyboard would: "\uE004" is Tab, "\uE007" Enter.
  keys(...keys) {
    const actions = keys.flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    return this.call('POST', this.s('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  windowRect() {
    return this.call('GET', this.s('/window/rect'));
  }

  setWindowRect(rect) {
    return this.call('POST', this.s('/window/rect'), rect);
  }

  execute(script, args = []) {
    return this.call('POST', this.s('/execute/sync'), { script, args });
  }

  executeAsync(script, args = []) {
    return this.call('POST', this.s('/execute/async'), { script, args });
  }

  // Waits two animation frames first: the engine's snapshot otherwise shows the page as it was.
  async screenshot(file) {
    await this.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    const png = await this.call('GET', this.s('/screenshot'));
    writeFileSync(file, Buffer.from(png, 'base64'));
  }
}
