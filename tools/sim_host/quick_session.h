// A short fixed session that proves the library loads and answers through its
// exports and vtable: start-up, one session with a few updates, shut-down.
#pragma once

class PluginLibrary;

int runQuickSession(PluginLibrary& plugin);
