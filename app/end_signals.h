// The one owner of the signals that ask the program to end.
#pragma once

// Installs, once, what SIGTERM, SIGINT and SIGHUP do (logout, shutdown,
// Ctrl+C, a closed terminal): the main form is closed as by its close box,
// so that the program ends as Exit does, through its loop. Further requests
// while the first waits are the same request; once it has waited 3 s (the
// program stuck where its loop cannot run), a further signal ends the
// program at once, with the ports' exclusive marks lifted first. Where the
// system has no such signals (Windows), nothing.
void InstallEndSignals();
