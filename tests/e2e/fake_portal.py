#!/usr/bin/python3
"""A stand-in for the desktop portal on the test's private session bus.

Owns org.freedesktop.portal.Desktop and serves /org/freedesktop/portal/desktop with the
interfaces the hub reads. It prints "ready" once it owns the name and "ok" after each command
it carried out ("error: ..." otherwise), one command a line on standard input, so a test can
wait for each step:

    low-memory <level>   emit MemoryMonitor.LowMemoryWarning (GIO's levels: 50 low, 100 medium,
                         255 critical)
    setting <namespace> <key> <uint32>
                         set a Settings value and emit SettingChanged (the appearance's
                         color-scheme: 0 no preference, 1 dark, 2 light)

Settings that hold from the start: fake_portal.py [--setting <namespace> <key> <uint32>]...

It ends when standard input closes. Interfaces: org.freedesktop.portal.MemoryMonitor, and for a
program started with GTK_USE_PORTAL=1 (GIO then takes its memory monitor from here, and with it
its network monitor and proxy resolver) org.freedesktop.portal.NetworkMonitor (version 2: the
network is always there, not metered) and org.freedesktop.portal.ProxyResolver (every address
reached directly); org.freedesktop.portal.Settings (version 2: Read, ReadAll, ReadOne,
SettingChanged), which any program reads. Another interface goes in INTERFACES with its own handler and commands.
"""

import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
MEMORY_MONITOR = "org.freedesktop.portal.MemoryMonitor"
NETWORK_MONITOR = "org.freedesktop.portal.NetworkMonitor"
PROXY_RESOLVER = "org.freedesktop.portal.ProxyResolver"
SETTINGS = "org.freedesktop.portal.Settings"

INTERFACES = f"""
<node>
  <interface name="{MEMORY_MONITOR}">
    <signal name="LowMemoryWarning"><arg type="y" name="level"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{NETWORK_MONITOR}">
    <method name="GetAvailable"><arg type="b" direction="out"/></method>
    <method name="GetMetered"><arg type="b" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" direction="out"/></method>
    <method name="CanReach">
      <arg type="s" name="hostname" direction="in"/>
      <arg type="u" name="port" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{SETTINGS}">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{{sa{{sv}}}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{PROXY_RESOLVER}">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

# The answers of the network monitor (full connectivity is 4) and the proxy resolver.
NETWORK_ANSWERS = {
    "GetAvailable": GLib.Variant("(b)", (True,)),
    "GetMetered": GLib.Variant("(b)", (False,)),
    "GetConnectivity": GLib.Variant("(u)", (4,)),
    "CanReach": GLib.Variant("(b)", (True,)),
}
VERSIONS = {MEMORY_MONITOR: 1, NETWORK_MONITOR: 2, PROXY_RESOLVER: 1, SETTINGS: 2}


class Portal:
    def __init__(self, settings):
        self.connection = None
        self.settings = settings  # {(namespace, key): GLib.Variant}

    def settings_call(self, method, params, invocation):
        if method == "ReadAll":
            (wanted,) = params.unpack()
            found = {}
            for (namespace, key), value in self.settings.items():
                if not wanted or any(namespace == w or (w.endswith("*") and namespace.startswith(w[:-1]))
                                     for w in wanted):
                    found.setdefault(namespace, {})[key] = value
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
            return
        value = self.settings.get(params.unpack())
        if value is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "Read":
            # The interface's first version wraps the value in a second variant.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value,)))

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if interface == SETTINGS and method in ("Read", "ReadAll", "ReadOne"):
            self.settings_call(method, params, invocation)
        elif interface == NETWORK_MONITOR and method in NETWORK_ANSWERS:
            invocation.return_value(NETWORK_ANSWERS[method])
        elif interface == PROXY_RESOLVER and method == "Lookup":
            invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", f"{interface}.{method}")

    def on_get_property(self, connection, sender, path, interface, name):
        if name == "version" and interface in VERSIONS:
            return GLib.Variant("u", VERSIONS[interface])
        return None

    def command(self, words):
        if words[0] == "low-memory" and len(words) == 2 and words[1].isdigit() and int(words[1]) < 256:
            self.connection.emit_signal(None, OBJECT_PATH, MEMORY_MONITOR, "LowMemoryWarning",
                                        GLib.Variant("(y)", (int(words[1]),)))
            self.connection.flush_sync(None)
        elif words[0] == "setting" and len(words) == 4 and words[3].isdigit():
            value = GLib.Variant("u", int(words[3]))
            self.settings[(words[1], words[2])] = value
            self.connection.emit_signal(None, OBJECT_PATH, SETTINGS, "SettingChanged",
                                        GLib.Variant("(ssv)", (words[1], words[2], value)))
            self.connection.flush_sync(None)
        else:
            raise ValueError("unknown command: " + " ".join(words))


def main():
    settings = {}
    args = sys.argv[1:]
    while len(args) >= 4 and args[0] == "--setting" and args[3].isdigit():
        settings[(args[1], args[2])] = GLib.Variant("u", int(args[3]))
        args = args[4:]
    if args:
        sys.exit("usage: fake_portal.py [--setting <namespace> <key> <uint32>]...")

    portal = Portal(settings)
    loop = GLib.MainLoop()
    portal.connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    for interface in node.interfaces:
        portal.connection.register_object(OBJECT_PATH, interface, portal.on_call, portal.on_get_property, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("error: could not own " + BUS_NAME, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(portal.connection, BUS_NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if not words:
            return True
        try:
            portal.command(words)
            print("ok", flush=True)
        except (ValueError, GLib.Error) as error:
            print("error: " + str(error), flush=True)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
    loop.run()


if __name__ == "__main__":
    main()
