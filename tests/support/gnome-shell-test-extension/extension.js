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
