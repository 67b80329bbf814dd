#!/usr/bin/python3
"""A desktop portal of our own on the tests' private session bus.

Owns org.freedesktop.portal.Desktop and serves, at /org/freedesktop/portal/desktop, the portal
interfaces a program under test reads with GTK_USE_PORTAL=1 set. GIO then takes its memory
monitor, network monitor and proxy resolver from the portal, so the ones it would otherwise use
must answer too: the network is always there and reached directly.

It prints "ready" once it owns its name, and takes orders on its standard input, one a line:

    low-memory LEVEL    emits MemoryMonitor.LowMemoryWarning with LEVEL (GIO's levels: 50 low,
                        100 medium, 255 critical); answers "sent low-memory LEVEL"

It ends when its standard input closes. Started by tests/support/portal.mjs.
"""

import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.MemoryMonitor">
    <signal name="LowMemoryWarning"><arg type="y" name="level"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" direction="out"/></method>
    <method name="GetMetered"><arg type="b" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" direction="out"/></method>
    <method name="CanReach">
      <arg type="s" name="hostname" direction="in"/><arg type="u" name="port" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/><arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

# Answers of each interface's methods, and its version property. The network monitor speaks
# version 2 (one getter per figure): full connectivity (4), not metered.
METHODS = {
    "org.freedesktop.portal.NetworkMonitor": {
        "GetAvailable": lambda args: GLib.Variant("(b)", (True,)),
        "GetMetered": lambda args: GLib.Variant("(b)", (False,)),
        "GetConnectivity": lambda args: GLib.Variant("(u)", (4,)),
        "CanReach": lambda args: GLib.Variant("(b)", (True,)),
    },
    "org.freedesktop.portal.ProxyResolver": {
        "Lookup": lambda args: GLib.Variant("(as)", (["direct://"],)),
    },
}
VERSIONS = {
    "org.freedesktop.portal.MemoryMonitor": 1,
    "org.freedesktop.portal.NetworkMonitor": 2,
    "org.freedesktop.portal.ProxyResolver": 1,
}


class Portal:
    def __init__(self, loop):
        self.loop = loop
        self.connection = None

    def on_method(self, connection, sender, path, interface, method, args, invocation):
        answer = METHODS.get(interface, {}).get(method)
        if answer is None:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", f"no {interface}.{method}")
            return
        invocation.return_value(answer(args.unpack()))

    def on_property(self, connection, sender, path, interface, name):
        if name == "version" and interface in VERSIONS:
            return GLib.Variant("u", VERSIONS[interface])
        return None

    def on_bus(self, connection, name):
        self.connection = connection
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
        for interface in info.interfaces:
            connection.register_object(OBJECT_PATH, interface, self.on_method, self.on_property, None)

    def on_name(self, connection, name):
        say("ready")

    def on_name_lost(self, connection, name):
        say("name-lost")
        self.loop.quit()

    def order(self, line):
        words = line.split()
        if len(words) == 2 and words[0] == "low-memory" and words[1].isdigit() and int(words[1]) < 256:
            self.connection.emit_signal(None, OBJECT_PATH, "org.freedesktop.portal.MemoryMonitor",
                                        "LowMemoryWarning", GLib.Variant("(y)", (int(words[1]),)))
            self.connection.flush_sync(None)
            say(f"sent low-memory {words[1]}")
        elif words:
            say(f"unknown order: {line.strip()}")


def say(text):
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        pass


def main():
    loop = GLib.MainLoop()
    portal = Portal(loop)

    def on_input(channel, condition):
        if condition & GLib.IO_IN:
            line = sys.stdin.readline()
            if line:
                portal.order(line)
                return True
        loop.quit()
        return False

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
    Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                     portal.on_bus, portal.on_name, portal.on_name_lost)
    loop.run()


if __name__ == "__main__":
    main()
