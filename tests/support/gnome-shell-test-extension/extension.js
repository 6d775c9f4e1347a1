// Loaded only into the headless GNOME Shell of Halvex's tests (tests/support/with-gnome-shell). A headless
// session starts in the Overview and counts as idle, so start-up banners never expire: both would cover
// the windows that the tests look at. It also lets the tests read what the shell knows of windows and
// notifications, on the session bus as org.halvex.TestShell at /org/halvex/TestShell on org.gnome.Shell.
const { Gio, Shell } = imports.gi;
const Main = imports.ui.main;

const kInterface = `<node>
  <interface name="org.halvex.TestShell">
    <method name="Windows"><arg type="s" direction="out" name="json"/></method>
    <method name="Notifications"><arg type="s" direction="out" name="json"/></method>
    <method name="MinimizeWindow"><arg type="s" direction="in" name="title"/><arg type="b" direction="out" name="found"/></method>
    <method name="CloseWindow"><arg type="s" direction="in" name="title"/><arg type="b" direction="out" name="found"/></method>
    <method name="HasApp"><arg type="s" direction="in" name="id"/><arg type="b" direction="out" name="found"/></method>
    <method name="ActivateApp"><arg type="s" direction="in" name="id"/><arg type="b" direction="out" name="found"/></method>
    <method name="QuitApp"><arg type="s" direction="in" name="id"/><arg type="b" direction="out" name="found"/></method>
    <method name="ActivateNotification"><arg type="s" direction="in" name="title"/><arg type="b" direction="out" name="found"/></method>
  </interface>
</node>`;

class Extension {
  enable() {
    this._connections = [
      [Main.layoutManager, Main.layoutManager.connect('startup-complete', () => this._clear())],
      [Main.messageTray, Main.messageTray.connect('source-added', (tray, source) => this._dropForeign(source))],
    ];
    this._clear();
    this._dbus = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
    this._dbus.export(Gio.DBus.session, '/org/halvex/TestShell');
  }

  disable() {
    this._connections.forEach(([object, id]) => object.disconnect(id));
    this._connections = [];
    this._dbus.unexport();
  }

  // Every window with the application the shell files it under.
  Windows() {
    const tracker = Shell.WindowTracker.get_default();
    return JSON.stringify(global.get_window_actors().map(actor => {
      const window = actor.meta_window;
      const app = tracker.get_window_app(window);
      return {
        title: window.get_title(),
        app: app ? app.get_id() : '',
        wmClass: window.get_wm_class(),
        minimized: window.minimized,
        focused: window.has_focus(),
      };
    }));
  }

  Notifications() {
    return JSON.stringify(Main.messageTray.getSources().flatMap(source => source.notifications.map(
      notification => ({source: source.title, title: notification.title, body: notification.bannerBodyText}))));
  }

  // What a user does with the pointer: the window's minimise and close buttons, the application's icon in
  // the dash (activate) and its menu's Quit, and a click on a notification.
  MinimizeWindow(title) {
    return this._withWindow(title, window => window.minimize());
  }

  CloseWindow(title) {
    return this._withWindow(title, window => window.delete(global.get_current_time()));
  }

  // Desktop entries written after the shell started reach it a moment later.
  HasApp(id) {
    return this._withApp(id, () => {});
  }

  ActivateApp(id) {
    return this._withApp(id, app => app.activate_full(-1, global.display.get_current_time_roundtrip()));
  }

  QuitApp(id) {
    return this._withApp(id, app => app.request_quit());
  }

  ActivateNotification(title) {
    const notification = Main.messageTray.getSources().flatMap(source => source.notifications)
      .find(candidate => candidate.title === title);
    if (!notification)
      return false;
    notification.activate();
    return true;
  }

  _withWindow(title, act) {
    const actor = global.get_window_actors().find(candidate => candidate.meta_window.get_title() === title);
    if (!actor)
      return false;
    act(actor.meta_window);
    return true;
  }

  _withApp(id, act) {
    const app = Shell.AppSystem.get_default().lookup_app(id);
    if (!app)
      return false;
    act(app);
    return true;
  }

  _clear() {
    Main.overview.hide();
    Main.messageTray.getSources().forEach(source => this._dropForeign(source));
  }

  // The shell's own banners (running as root, the screen lock); Halvex's notifications stay.
  _dropForeign(source) {
    if (source.title !== 'Halvex')
      source.destroy();
  }
}

function init() {
  return new Extension();
}
