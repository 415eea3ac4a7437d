// Tells Ovel's desktop tests the windows GNOME Shell shows: the shell keeps
// its own window list to itself (Introspect answers only allowed callers).
/* exported init */
const { Gio } = imports.gi;

const kInterface = `<node><interface name="org.ovel.TestProbe">
  <method name="Windows"><arg type="s" direction="out"/></method>
</interface></node>`;

class Probe {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
        this._object.export(Gio.DBus.session, '/org/ovel/TestProbe');
    }

    disable() {
        this._object.unexport();
        this._object = null;
    }

    Windows() {
        return JSON.stringify(global.get_window_actors().map(actor => {
            const window = actor.meta_window;
            const frame = window.get_frame_rect();
            return {
                title: window.get_title() ?? '', appId: window.get_wm_class() ?? '',
                x: frame.x, y: frame.y, width: frame.width, height: frame.height,
                focused: window.has_focus(), shown: actor.visible && !window.minimized,
            };
        }));
    }
}

function init() {
    return new Probe();
}
